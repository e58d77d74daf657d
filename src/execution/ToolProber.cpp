/*
 * Runs a tool once and folds its end into a verdict, one line of detail and a timed-out flag. The
 * child's environment is built first, on a worker thread and from a copy of the prober; the
 * finished environment then goes into a subprocess request that collects the output. An ordinary
 * exit takes its detail from the first line of output, while an error thrown by the runner is
 * translated by its kind.
 */
#include "execution/ToolProber.h"

#include "execution/ChildEnvironment.h"
#include "execution/EngineChildEnvironment.h"
#include "execution/Subprocess.h"
#include "support/CrashReporter.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// The first non-empty piece between line feeds, trimmed of spaces and tabs only (a carriage return
// stays, as the tool wrote it).
QString firstLine(const QString &text)
{
    // Only pieces of length zero are skipped. A line of blanks still counts as the first one and
    // gives an empty result: "\n\n v1 \nv2" gives "v1", but "  \nv2" gives "".
    const QStringList pieces = text.split(u'\n', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const auto blank = [](QChar c) {
        return c.isSpace() && c != u'\r' && c != u'\n' && c != u'\f' && c != u'\v';
    };
    return support::trimmedBy(pieces.first(), blank).toString();
}

// Only a time-out sets the last field, because only then is it still open whether the tool works;
// the other kinds count as plain failures.
ProbeOutcome outcomeOf(const SubprocessError &error)
{
    switch (error.kind()) {
    case SubprocessError::Kind::notInstalled:
        //: Preflight probe detail: tool missing
        return {false, QCoreApplication::translate("Preflight", "%1 not found").arg(error.tool()), false};
    case SubprocessError::Kind::launchFailed:
        return {false, error.underlying(), false};
    case SubprocessError::Kind::timedOut:
        //: Preflight probe detail: timeout
        return {
            false,
            QCoreApplication::translate("Preflight", "Not verifiable: check canceled after %1 s (timeout)")
                .arg(qint64(std::trunc(error.seconds()))),
            true};
    case SubprocessError::Kind::cancelled:
        break;
    }
    //: Preflight probe detail: cancelled
    return {false, QCoreApplication::translate("Preflight", "Check canceled"), false};
}

} // namespace

ProcessToolProber::ProcessToolProber(PathResolver pathResolver, double timeoutSeconds, double graceSeconds)
    : m_pathResolver(std::move(pathResolver)), m_timeoutSeconds(timeoutSeconds), m_graceSeconds(graceSeconds)
{
}

QProcessEnvironment ProcessToolProber::probeEnvironment(QProcessEnvironment base) const
{
    base.insert(u"PATH"_s, m_pathResolver.effectivePath());
    EngineChildEnvironment::apply(base);
    // Read after apply(), so a PYTHONPATH set there is kept as well. The bundled folder goes in
    // front and wins on import: "/lib" before an inherited "/a:/b" gives "/lib:/a:/b". With
    // nothing inherited it stands alone, without a trailing colon.
    if (const auto sitePackages = m_pathResolver.bundledSitePackages()) {
        const QString inherited = base.value(u"PYTHONPATH"_s);
        base.insert(u"PYTHONPATH"_s, inherited.isEmpty() ? *sitePackages : *sitePackages + u':' + inherited);
    }
    return base;
}

QCoro::Task<ProbeOutcome> ProcessToolProber::probeOutcome(QString launchPath, QStringList arguments,
                                                          std::optional<QString> workingDirectory,
                                                          support::CancellationToken cancellation) const
{
    // Copied before the first suspension: the caller's prober need not outlive the probe. The
    // search path may need the login shell on the first call in the process; that wait happens
    // on a worker thread.
    const ProcessToolProber self = *this;
    // The lambda captures its own copy of the prober, so the worker shares no object with the
    // coroutine.
    QFuture<QProcessEnvironment> built = QtConcurrent::run([self] {
        support::CrashReporter::prepareThread();
        return self.probeEnvironment(childenv::inherited());
    });
    const QProcessEnvironment environment = co_await built;

    SubprocessRequest request;
    request.executablePath = launchPath;
    request.argv = arguments;
    request.environment = environment;
    request.currentDirectory = workingDirectory;
    request.stdoutMode = SubprocessStdoutMode::collect;
    request.stderrMaxBytes = 4096;
    request.timeoutSeconds = self.m_timeoutSeconds;
    request.graceSeconds = self.m_graceSeconds;
    request.postExitDrainGraceSeconds = 2;
    request.cancellation = cancellation;

    try {
        QCoro::Task<SubprocessResult> running = runSubprocess(std::move(request));
        const SubprocessResult result = co_await std::move(running);
        // The error tail is used only when standard output has no characters at all. Output of
        // nothing but line feeds still counts as output and gives an empty detail.
        const QString line = firstLine(result.stdout.isEmpty() ? result.stderrTail : result.stdout);
        if (result.exitCode == 0)
            co_return ProbeOutcome{true, line, false};
        // A tool that ends with 2 after printing "bad option" gives "exit 2: bad option". The line
        // is filled in last, so a "%1" in the tool's own text is not taken for a placeholder.
        co_return ProbeOutcome{false, u"exit %1: %2"_s.arg(result.exitCode).arg(line), false};
    } catch (const SubprocessError &error) {
        co_return outcomeOf(error);
    } catch (const std::exception &error) {
        co_return ProbeOutcome{false, QString::fromLocal8Bit(error.what()), false};
    } catch (...) {
        //: Preflight probe detail: cancelled
        co_return ProbeOutcome{false, QCoreApplication::translate("Preflight", "Check canceled"), false};
    }
}

} // namespace lumvarde::execution
