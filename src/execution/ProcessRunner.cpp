/*
 * Starts an engine module as a child process and turns its standard output into a stream of lines.
 * A request first waits for the resolver's PATH, then becomes a command line and environment, and
 * then a self-owned record that follows the child. Output end, child exit, cancellation and group
 * release reach that record as separate events in varying order. It therefore keeps two facts
 * apart, that the stream is over and that the exit code is known, and frees itself only when both
 * hold. A normal end of the stream needs output end and exit together; a failing exit waits for
 * standard error as well.
 */
#include "execution/ProcessRunner.h"
#include "execution/Run.h"

#include "execution/EngineChildEnvironment.h"
#include "execution/EngineError.h"
#include "execution/ExitSignal.h"
#include "execution/PipeIO.h"
#include "execution/Redaction.h"
#include "execution/Subprocess.h"
#include "execution/SubprocessLaunch.h"
#include "support/Durations.h"
#include "support/Log.h"

#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// One engine child from its start until it has been reaped: feeds the line stream, keeps the
// standard-error tail, reports the exit, and stops the group when the consumer cancels. Deletes
// itself once the stream has ended and the child's exit is known.
class EngineChild : public QObject
{
public:
    EngineChild(QString module, double graceSeconds, double drainGraceSeconds)
        : m_module(std::move(module)), m_graceSeconds(graceSeconds), m_drainGraceSeconds(drainGraceSeconds),
          m_stderr(ProcessRunner::kStderrTailBytes, StderrCollector::CutLine::dropped),
          m_exitSignal(std::make_shared<ExitSignal>(1, drainGraceSeconds, false))
    {
        m_stdoutBound.setSingleShot(true);
        m_stdoutBound.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_stdoutBound, &QTimer::timeout, this, [this] {
            // A grandchild still holds standard output after the child exited: stop waiting.
            if (m_outReader)
                m_outReader->stop();
            // The end is reported by hand here; should the reader report one as well, endStdout()
            // ignores the second call.
            endStdout();
        });
    }

    ~EngineChild() override
    {
        // The readers' callbacks write to m_pending and m_stderr, which are declared later and so
        // destroyed earlier than the readers. Resetting the readers first keeps the callbacks from
        // reaching dead members.
        m_outReader.reset();
        m_errReader.reset();
    }

    void start(const std::shared_ptr<EngineLineStream> &stream, const ProcessRunner::Invocation &invocation,
               std::shared_ptr<EngineProcessLifetime> lifetime, HeldGrants grants)
    {
        m_stream = stream;
        m_lifetime = std::move(lifetime);
        m_grants = std::move(grants);
        // The stream can outlive this record, so the handler holds a guarded pointer and does
        // nothing once the record is gone.
        stream->setCancelHandler([self = QPointer(this)] {
            if (self)
                self->onCancel();
        });

        // No launch record exists yet at this point, which is why the functions that end a run
        // test m_launch for null.
        if (!pipeio::makePipe(m_out, true) || !pipeio::makePipe(m_err, true)) {
            launchFailed(errno);
            return;
        }
        m_outReader = std::make_unique<pipeio::PipeReader>(
            m_out.read.get(), [this](const char *data, qsizetype size) { onStdout(data, size); },
            [this] { endStdout(); });
        // The end of standard error goes to the shared exit signal, on which concludeAfterDrain()
        // waits before it reads the tail.
        m_errReader = std::make_unique<pipeio::PipeReader>(
            m_err.read.get(), [this](const char *data, qsizetype size) { m_stderr.append(data, size); },
            [exit = m_exitSignal] { exit->closeOutputStream(); });

        m_launch = new SubprocessLaunch;
        m_launch->setTermination(SIGINT, support::millisecondsFromSeconds(m_graceSeconds));
        // The lifetime follows the child itself, even should this record be gone by then.
        QObject::connect(m_launch, &SubprocessLaunch::exited, m_launch,
                         [launch = m_launch, lifetime = m_lifetime] {
                             if (lifetime)
                                 lifetime->exited(exitCode(*launch));
                         });
        // Connected after the lifetime's handler: slots run in connection order, so the lifetime
        // hears of the exit before onExited() can end the stream.
        QObject::connect(m_launch, &SubprocessLaunch::exited, this, [this] { onExited(); });
        QObject::connect(m_launch, &SubprocessLaunch::groupReleased, this, [this] { onGroupReleased(); });

        spawn::Request child;
        child.executablePath = invocation.executable;
        child.arguments = invocation.arguments;
        child.environment = invocation.environment.toStringList();
        if (!invocation.workingDirectory.isEmpty())
            child.workingDirectory = invocation.workingDirectory;
        child.stdoutFd = m_out.write.get();
        child.stderrFd = m_err.write.get();
        // The engine's steps run while the user goes on working.
        child.background = true;

        // Marked before the start so that an exit can't be reported ahead of it; launchFailed()
        // takes the mark back through exited().
        if (m_lifetime)
            m_lifetime->markRunning();
        QObject::connect(m_launch, &SubprocessLaunch::started, this, [this](int error) {
            if (error != 0)
                launchFailed(error);
        });
        m_launch->start(child, m_exitSignal, {});
        // The start has its own copies: only the child (and what it starts) holds these now, so
        // their ends reach our readers.
        m_out.write.reset();
        m_err.write.reset();
    }

private:
    // Follows the shell's convention for signals: a child ended by SIGKILL (9) gives 128 + 9 =
    // 137, while a normal exit with 3 stays 3.
    static qint32 exitCode(const SubprocessLaunch &launch)
    {
        if (launch.endedBySignal())
            return 128 + launch.status();
        return launch.status();
    }

    void launchFailed(int error)
    {
        const QString description = QString::fromLocal8Bit(std::strerror(error));
        qCWarning(Log::engine) << "engine child could not start:" << m_module << Log::priv(description);
        if (m_lifetime)
            m_lifetime->exited();
        m_out.write.reset();
        m_err.write.reset();
        m_exitSignal->closeOutputStream();
        m_exitSignal->signalExited();
        // No child ran, so there is no real code. That a value is present, whatever it is, is what
        // lets finishIfDone() go on.
        m_code = -1;
        settle(std::make_exception_ptr(EngineError::launchFailed(m_module, description)));
        // A stop asked for while the child started has ended the stream already.
        finishIfDone();
    }

    // Splits whatever has arrived so far. "ab\r\ncd" delivers "ab", then an empty piece that
    // deliver() drops, and leaves "cd" waiting for its line end. Only whole lines are decoded, so
    // a UTF-8 character split between two reads stays intact.
    void onStdout(const char *data, qsizetype size)
    {
        m_pending.append(data, size);
        qsizetype begin = 0;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const char ch = m_pending.at(i);
            if (ch != '\n' && ch != '\r')
                continue;
            deliver(QByteArrayView(m_pending).sliced(begin, i - begin));
            begin = i + 1;
        }
        // Removed only after the loop, because the views handed to deliver() point into this
        // buffer.
        m_pending.remove(0, begin);
    }

    void deliver(QByteArrayView bytes)
    {
        // A consumer may cancel in reaction to a line; the rest of the same chunk is then dropped
        // here.
        if (bytes.isEmpty() || m_ended)
            return;
        // Keeps the stream alive through the consumer's reaction to the line.
        if (const auto stream = m_stream.lock())
            stream->yieldLine(QString::fromUtf8(bytes));
    }

    // Reached from the reader at end of file or from the timer after the drain grace, and takes
    // effect once. A last line without a line end is still delivered before the run is concluded.
    void endStdout()
    {
        if (m_stdoutEnded)
            return;
        m_stdoutEnded = true;
        m_stdoutBound.stop();
        deliver(m_pending);
        m_pending.clear();
        conclude();
    }

    void onExited()
    {
        // onGroupReleased() may have set 137 already, and that code then stands.
        if (!m_code) {
            m_code = exitCode(*m_launch);
            if (m_launch->endedBySignal() && !m_launch->sentSignal())
                m_foreignSignal = m_launch->status();
        }
        // The grace runs from the child's exit, not from its start, and only while output is still
        // open and the stream still wanted.
        if (!m_stdoutEnded && !m_ended)
            m_stdoutBound.start(support::millisecondsFromSeconds(m_drainGraceSeconds));
        conclude();
        // Needed for a cancelled run: its stream is over already, so conclude() returns early and
        // the exit is the last thing awaited.
        finishIfDone();
    }

    // Called both at output end and at exit; whichever comes second gets past the test. Code 0
    // settles at once without waiting for standard error.
    void conclude()
    {
        if (m_ended || m_concluding || !m_stdoutEnded || !m_code)
            return;
        if (*m_code == 0) {
            settle({});
            return;
        }
        m_concluding = true;
        concludeAfterDrain();
    }

    // A failing exit is reported once standard error has ended, or its drain grace has passed,
    // so the tail holds the child's last words.
    QCoro::Task<> concludeAfterDrain()
    {
        // A cancel during the wait finds the exit code known and schedules this record's deletion,
        // so members may be touched only after the guard has been asked. The local copy of the
        // exit signal keeps that object alive meanwhile.
        const execution::RunGuard alive = execution::RunGuard::of(this);
        const std::shared_ptr<ExitSignal> exit = m_exitSignal;
        QCoro::Task<ExitSignal::Outcome> drained = exit->wait();
        co_await std::move(drained);
        if (!alive.still())
            co_return;
        // The last argument is false only when the code has a cancellation text and the launch
        // record is there but sent no signal itself.
        settle(std::make_exception_ptr(EngineError::nonZeroExit(
            m_module, *m_code, m_stderr.tail(), m_foreignSignal,
            !EngineError::cancellationText(*m_code) || !m_launch || m_launch->sentSignal())));
    }

    // Ends the stream: normally without an error, else with it.
    void settle(std::exception_ptr error)
    {
        if (m_ended)
            return;
        // Set before the stream is told, so a cancel that comes back from the consumer finds
        // nothing to do and the first result stands.
        m_ended = true;
        stopReading();
        // Grants go back before the stream ends, so they are no longer held when the consumer
        // reacts to the end.
        m_grants.releaseAll();
        if (const auto stream = m_stream.lock()) {
            if (error)
                stream->fail(std::move(error));
            else
                stream->finish();
        }
        finishIfDone();
    }

    void onCancel()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_code || !m_launch) {
            // The child has gone already; only our reading is left to stop.
            stopReading();
            m_grants.releaseAll();
            finishIfDone();
            return;
        }
        qCInfo(Log::engine) << "interrupting" << m_module;
        // Reading goes on while the child winds down, with its lines dropped, so that it can't
        // block on a full pipe during its grace time.
        m_launch->beginTermination();
    }

    // Lets a cancelled run finish without waiting for the exit report.
    void onGroupReleased()
    {
        // The kill went out; a child the kernel has not reported yet counts as killed.
        if (!m_code)
            m_code = 128 + SIGKILL;
        stopReading();
        m_grants.releaseAll();
        finishIfDone();
    }

    void stopReading()
    {
        m_stdoutBound.stop();
        if (m_outReader)
            m_outReader->stop();
        if (m_errReader)
            m_errReader->stop();
    }

    // Each path that ends the stream or learns the exit code calls this; the call that completes
    // the pair does the work, and m_done stops later ones.
    void finishIfDone()
    {
        if (m_done || !m_ended || !m_code)
            return;
        m_done = true;
        stopReading();
        m_grants.releaseAll();
        if (m_launch) {
            // Members of the group left behind are stopped; the record frees itself once reaped.
            QObject::disconnect(m_launch, nullptr, this, nullptr);
            // The lifetime's connection has the launch record as its context, so it survives the
            // disconnect and still reports the exit.
            m_launch->finish();
            m_launch = nullptr;
        }
        // Deferred because the caller may be a callback of this object's own reader, timer or
        // cancel handler, still on the stack.
        deleteLater();
    }

    const QString m_module;
    const double m_graceSeconds;
    const double m_drainGraceSeconds;
    // Weak, so a record waiting for its child doesn't keep an abandoned stream alive.
    std::weak_ptr<EngineLineStream> m_stream;
    std::shared_ptr<EngineProcessLifetime> m_lifetime;
    HeldGrants m_grants;
    pipeio::Pipe m_out;
    pipeio::Pipe m_err;
    std::unique_ptr<pipeio::PipeReader> m_outReader;
    std::unique_ptr<pipeio::PipeReader> m_errReader;
    QByteArray m_pending;
    StderrCollector m_stderr;
    std::shared_ptr<ExitSignal> m_exitSignal;
    // Not owned: null before the launch and again once finishIfDone() has let go of it.
    SubprocessLaunch *m_launch = nullptr;
    QTimer m_stdoutBound;
    // Empty until the exit is known; -1 after a failed start.
    std::optional<qint32> m_code;
    std::optional<qint32> m_foreignSignal;
    bool m_stdoutEnded = false;
    bool m_concluding = false;
    // The stream is over for the consumer, though the child may still be running; m_done means the
    // record itself is finished.
    bool m_ended = false;
    bool m_done = false;
};

} // namespace

ProcessRunner::ProcessRunner(QString launchPath, double graceSeconds, double postExitDrainGraceSeconds,
                             PathResolver pathResolver, FileAccessGrants grants)
    : m_launchPath(std::move(launchPath)), m_graceSeconds(graceSeconds),
      m_postExitDrainGraceSeconds(postExitDrainGraceSeconds), m_pathResolver(std::move(pathResolver)),
      m_grants(std::move(grants))
{
}

// Only a leading slash counts: "-i", "/a/b.mov" yields "/a/b.mov", but "--out=/a/b.mov" yields
// nothing.
QStringList ProcessRunner::filePathArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.startsWith(u'/'))
            paths.append(argument);
    }
    return paths;
}

ProcessRunner::Invocation ProcessRunner::invocation(const QString &module, const QStringList &arguments,
                                                    const QString &workingDirectory,
                                                    const EngineEnvironment &environment) const
{
    Invocation result;
    result.environment = m_pathResolver.toolEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isNull())
            result.environment.remove(it.key());
        else
            result.environment.insert(it.key(), it.value());
    }
    // Inserted after the caller's values so that none of them can replace it.
    result.environment.insert(u"LUMVARDE_PROGRESS"_s, u"1"_s);
    EngineChildEnvironment::apply(result.environment);

    if (const auto interpreter = m_pathResolver.bundledInterpreter()) {
        result.executable = *interpreter;
        result.arguments = QStringList{u"-m"_s, module} + arguments;
        const auto root = m_pathResolver.bundledEngineRoot();
        result.workingDirectory = root.value_or(workingDirectory);
        // The included packages go in front of an inherited path, so Python searches them first:
        // "/site" and "/x" become "/site:/x".
        if (const auto sitePackages = m_pathResolver.bundledSitePackages()) {
            const QString inherited = result.environment.value(u"PYTHONPATH"_s);
            result.environment.insert(u"PYTHONPATH"_s,
                                      inherited.isEmpty() ? *sitePackages : *sitePackages + u':' + inherited);
        }
        return result;
    }
    // With the launch path "uv", the command amounts to "uv run python -m helpers.<name>" followed
    // by the module's arguments.
    const QStringList tail = QStringList{u"run"_s, u"python"_s, u"-m"_s, module} + arguments;
    CommandLine command = commandLineThroughEnv(m_launchPath, tail);
    result.executable = std::move(command.executable);
    result.arguments = std::move(command.arguments);
    result.workingDirectory = workingDirectory;
    return result;
}

std::shared_ptr<EngineLineStream> ProcessRunner::run(EngineRunRequest request) const
{
    std::shared_ptr<EngineLineStream> stream = EngineLineStream::create(request.cancellation);
    // A token cancelled beforehand ends the stream at creation, and no child is started.
    if (stream->hasEnded())
        return stream;
    startWhenPathKnown(*this, stream, std::move(request));
    return stream;
}

// Runner, stream and request are taken by value: the coroutine outlives the call to run(), and the
// caller's runner may be gone when it resumes.
QCoro::Task<> ProcessRunner::startWhenPathKnown(ProcessRunner runner,
                                                std::shared_ptr<EngineLineStream> stream,
                                                EngineRunRequest request)
{
    QCoro::Task<> preparing = runner.m_pathResolver.prepare();
    co_await std::move(preparing);
    // The consumer may have cancelled while the PATH was being looked up, before a child existed
    // to interrupt.
    if (stream->hasEnded())
        co_return;
    runner.startChild(stream, std::move(request));
}

void ProcessRunner::startChild(const std::shared_ptr<EngineLineStream> &stream,
                               EngineRunRequest request) const
{
    const Invocation started =
        invocation(request.module, request.arguments, request.workingDirectory, request.environment);
    // Taken before the launch, so access is in place when the child opens its files, then handed
    // to the record, which holds it until the run ends.
    HeldGrants grants(m_grants.take(filePathArguments(request.arguments)));
    auto *child = new EngineChild(request.module, m_graceSeconds, m_postExitDrainGraceSeconds);
    child->start(stream, started, std::move(request.lifetime), std::move(grants));
}

} // namespace lumvarde::execution
