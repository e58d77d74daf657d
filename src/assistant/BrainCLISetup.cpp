/*
 * Runs npm or an assistant tool as a child process to install it, sign in to it or check it, and
 * words the outcome for the user. An install goes from installCommand through the InstallRunner;
 * when it fails, the transcript the runner kept is searched for npm's error code, first error and
 * log path to build a better detail. A sign-in uses the same runner with a time limit, while a
 * check goes through the ToolProber and then looks up the tool's path. Failures come back as a
 * BrainCLIResult with ok false.
 */
#include "assistant/BrainCLISetup.h"

#include "execution/Subprocess.h"
#include "support/TextTable.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

// The tools' command names.
LUMVARDE_TEXT_TABLE(BrainCLI, {BrainCLI::claude, "claude"}, {BrainCLI::codex, "codex"},
                    {BrainCLI::gemini, "gemini"})

namespace {

// The launcher always has a time-out; an install gets one no install comes near.
constexpr double kUnlimitedSeconds = 24 * 3600;

// The three values follow pick's order claude, codex, gemini. They share one type, so a swapped
// pair would compile and install the wrong tool.
QString npmPackage(BrainCLI cli)
{
    return BrainCLIs::pick(cli, u"@anthropic-ai/claude-code"_s, u"@openai/codex"_s, u"@google/gemini-cli"_s);
}

// The last non-empty line of what the tool printed, trimmed of spaces and tabs.
QString lastLine(const QByteArray &output)
{
    // Trailing line breaks leave no piece behind: "added 3 packages\n\n" gives "added 3 packages".
    // With no output at all the list is empty and last() must not be called.
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    return support::trimmedSpacesAndTabs(lines.last()).toString();
}

// How much of a tool's output is kept for wording its failure.
constexpr qsizetype kTranscriptBytes = 64 * 1024;

// "npm error code X" (npm 10) or "npm ERR! code X" (older): X.
QString npmErrorCode(const QStringList &lines)
{
    // Each line is matched on its own, so ^ means the start of that line. The capture stops at the
    // first blank: "npm ERR! code E404" gives "E404".
    static const QRegularExpression code(u"^npm (?:error|ERR!) code (\\S+)"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = code.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// The path after "A complete log of this run can be found in:".
QString npmLogPath(const QStringList &lines)
{
    static const QRegularExpression log(u"A complete log of this run can be found in:?\\s*(\\S.*)$"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = log.match(line);
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    return {};
}

// npm's first error line that says more than a code or where the log is.
QString npmFirstError(const QStringList &lines)
{
    static const QRegularExpression error(u"^npm (?:error|ERR!) (.+)$"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = error.match(line);
        if (!match.hasMatch())
            continue;
        const QString text = match.captured(1).trimmed();
        // These prefixes mark npm's field lines, not its prose. After "npm error code E500" and
        // "npm error syscall open", the line "npm error registry refused" is the first to be
        // returned, as "registry refused".
        if (text.startsWith(u"code "_s) || text.startsWith(u"errno "_s) || text.startsWith(u"syscall "_s) ||
            text.contains(u"A complete log of this run"_s) || text.isEmpty())
            continue;
        return text;
    }
    return {};
}

QString timedOutDetail(double seconds)
{
    return QCoreApplication::translate("BrainCLISetup", "Gave up after %1 s: the command did not finish.",
                                       "Install or sign-in failure detail: time-out")
        .arg(qint64(seconds));
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<BrainCLI> &BrainCLIs::all()
{
    static const QList<BrainCLI> clis = support::allCases<BrainCLI>();
    return clis;
}

// The qualified name reaches the text table; a bare rawValue(cli) would find this function first.
QString BrainCLIs::rawValue(BrainCLI cli)
{
    return lumvarde::support::rawValue(cli);
}

std::optional<BrainCLI> BrainCLIs::fromRawValue(const QString &raw)
{
    return lumvarde::support::fromRawValue<BrainCLI>(QStringView(raw));
}

QString BrainCLIs::displayName(const QString &raw)
{
    const std::optional<BrainCLI> cli = fromRawValue(raw);
    return cli ? pick(*cli, u"Claude Code"_s, u"Codex"_s, u"Gemini CLI"_s) : raw;
}

// The parameters are taken by value because the coroutine frame must own them while the process
// runs. An exit status and an exception both end as a BrainCLIResult.
QCoro::Task<BrainCLIResult> ProcessInstallRunner::run(QString executable, QStringList arguments,
                                                      QProcessEnvironment environment, double timeoutSeconds,
                                                      support::CancellationToken cancellation) const
{
    execution::SubprocessRequest request;
    execution::CommandLine command = execution::commandLineThroughEnv(executable, arguments);
    request.executablePath = std::move(command.executable);
    request.argv = std::move(command.arguments);
    request.environment = std::move(environment);
    // Zero or less is the caller's way to ask for no limit, as runInstall does; it becomes 86400
    // s.
    request.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kUnlimitedSeconds;
    request.stdoutMode = execution::SubprocessStdoutMode::discard;
    request.cancellation = std::move(cancellation);
    // Both streams into one buffer, in the order they arrive, as a terminal would show them.
    const auto output = std::make_shared<QByteArray>();
    // Both callbacks hold a share of the buffer, so it stays alive as long as the request keeps
    // them, even if this coroutine's frame is gone.
    request.onStdout = [output](const char *data, qsizetype size) { output->append(data, size); };
    request.onStderr = [output](const char *data, qsizetype size) { output->append(data, size); };
    try {
        auto launch = runSubprocess(std::move(request));
        const execution::SubprocessResult result = co_await std::move(launch);
        const QString line = lastLine(*output);
        // Only the transcript is cut, to its last 65536 bytes; the detail line above was taken
        // from the full output. The cut counts bytes and may fall inside a UTF-8 character, which
        // then starts the transcript as a replacement character.
        const QString transcript = QString::fromUtf8(output->right(kTranscriptBytes));
        if (result.exitCode == 0)
            co_return BrainCLIResult{true, line, transcript};
        // describeInstallFailure takes the part before the first ": " as the status, so "exit 1:
        // ..." has to keep this shape.
        co_return BrainCLIResult{false, u"exit "_s + QString::number(result.exitCode) + u": "_s + line,
                                 transcript};
    } catch (const execution::SubprocessError &error) {
        // Results made from an exception carry no transcript. describeInstallFailure then finds no
        // npm lines and hands them back unchanged.
        switch (error.kind()) {
        case execution::SubprocessError::Kind::timedOut:
            co_return BrainCLIResult{false, timedOutDetail(error.seconds())};
        case execution::SubprocessError::Kind::cancelled:
            co_return BrainCLIResult{false, QCoreApplication::translate("BrainCLISetup", "Canceled",
                                                                        "Install or sign-in failure detail")};
        case execution::SubprocessError::Kind::launchFailed:
            co_return BrainCLIResult{false, error.underlying()};
        case execution::SubprocessError::Kind::notInstalled:
            break;
        }
        co_return BrainCLIResult{false,
                                 error.tool() + QCoreApplication::translate("BrainCLISetup", " not found",
                                                                            "Install failure detail")};
    } catch (...) {
        // Whatever else is thrown ends here, because an InstallRunner promises its callers never
        // to throw.
        co_return BrainCLIResult{false,
                                 QCoreApplication::translate("BrainCLISetup", "The command could not start.",
                                                             "Install failure detail")};
    }
}

BrainCLISetup::BrainCLISetup(std::shared_ptr<const InstallRunner> installRunner,
                             std::shared_ptr<const execution::ToolProber> prober,
                             execution::PathResolver pathResolver)
    : m_installRunner(std::move(installRunner)), m_prober(std::move(prober)),
      m_pathResolver(std::move(pathResolver))
{
}

BrainCLISetup BrainCLISetup::standard(const execution::PathResolver &pathResolver)
{
    return BrainCLISetup(std::make_shared<ProcessInstallRunner>(),
                         std::make_shared<execution::ProcessToolProber>(pathResolver, 60, 1), pathResolver);
}

// The first element is the program and the rest its arguments, as runInstall splits them. No shell
// reads the list, so "~" would not be expanded: the home folder is written out, and one with
// blanks in its path stays a single argument.
QStringList BrainCLISetup::installCommand(BrainCLI cli) const
{
    return {u"npm"_s,       u"i"_s, u"-g"_s, u"--prefix"_s, m_pathResolver.homeDirectory() + u"/.local"_s,
            npmPackage(cli)};
}

// Written apart from installCommand, so a changed flag or folder has to be changed in both.
QString BrainCLISetup::displayInstallCommand(BrainCLI cli) const
{
    return u"npm i -g --prefix ~/.local "_s + npmPackage(cli);
}

// These texts mirror the commands in runLogin and must change together with them.
QString BrainCLISetup::displayLoginCommand(BrainCLI cli)
{
    return BrainCLIs::pick(cli, u"claude auth login"_s, u"codex login"_s, u"gemini"_s);
}

QProcessEnvironment BrainCLISetup::toolEnvironment() const
{
    return m_pathResolver.toolEnvironment();
}

QCoro::Task<BrainCLIResult> BrainCLISetup::runInstall(BrainCLI cli,
                                                      support::CancellationToken cancellation) const
{
    const QStringList command = installCommand(cli);
    // The runner and the home folder are copied before the wait, so nothing after the co_await
    // reads a member of this object.
    const std::shared_ptr<const InstallRunner> runner = m_installRunner;
    const QString home = m_pathResolver.homeDirectory();
    const BrainCLIResult result =
        co_await runner->run(command.first(), command.mid(1), toolEnvironment(), 0, std::move(cancellation));
    co_return result.ok ? result : describeInstallFailure(result, home);
}

// Works in three steps: a known npm error code picks the cause, the log path is shortened, and
// without a known code npm's first error line stands in. A result that offers neither comes back
// as it was.
BrainCLIResult BrainCLISetup::describeInstallFailure(const BrainCLIResult &result,
                                                     const QString &homeDirectory)
{
    const QStringList lines = result.transcript.split(u'\n', Qt::SkipEmptyParts);
    const QString code = npmErrorCode(lines);
    QString cause;
    // The codes are compared exactly, and an empty code matches no branch. The two certificate
    // codes belong here because a proxy that presents its own certificate also keeps npm from
    // reaching the registry.
    if (QStringList{u"ENOTFOUND"_s, u"EAI_AGAIN"_s, u"ECONNREFUSED"_s, u"ECONNRESET"_s, u"ETIMEDOUT"_s,
                    u"ENETUNREACH"_s, u"EHOSTUNREACH"_s, u"ENETDOWN"_s,
                    u"UNABLE_TO_GET_ISSUER_CERT_LOCALLY"_s, u"SELF_SIGNED_CERT_IN_CHAIN"_s}
            .contains(code)) {
        cause =
            QCoreApplication::translate("BrainCLISetup",
                                        "The npm registry could not be reached: this computer seems to "
                                        "be offline, or the registry or a proxy on the way does not answer. "
                                        "Check the connection, then install again.",
                                        "Install failure: no network or registry");
    } else if (code == u"EACCES"_s || code == u"EPERM"_s) {
        cause = QCoreApplication::translate("BrainCLISetup",
                                            "npm was not allowed to write its files (permission denied). "
                                            "Make sure ~/.local and npm’s cache folder belong to you, then "
                                            "install again.",
                                            "Install failure: permission");
    } else if (code == u"ENOSPC"_s) {
        cause =
            QCoreApplication::translate("BrainCLISetup",
                                        "There is not enough free space for the install. Free some space, "
                                        "then install again.",
                                        "Install failure: disk full");
    } else if (code == u"E404"_s) {
        cause = QCoreApplication::translate("BrainCLISetup",
                                            "The npm registry does not know this package. Check the registry "
                                            "npm is set to use, then install again.",
                                            "Install failure: package not found");
    }
    QString log = npmLogPath(lines);
    // The added slash keeps a neighbour folder out: with the home /home/u, /home/u/.npm/a.log
    // becomes ~/.npm/a.log, but /home/u2/a.log stays. An empty home would match any absolute path,
    // hence the first test.
    if (!homeDirectory.isEmpty() && (log == homeDirectory || log.startsWith(homeDirectory + u'/')))
        log = u"~"_s + log.mid(homeDirectory.size());
    if (cause.isEmpty()) {
        // Unknown to us: npm's own first error says more than its pointer to the log.
        const QString first = npmFirstError(lines);
        // Replacing the detail pays only when npm pointed to a log and also gave an error line;
        // otherwise the runner's own last line is kept.
        if (first.isEmpty() || log.isEmpty())
            return result;
        // Keeps the status and swaps the rest: "exit 1: npm error A complete log of this run ..."
        // with the first error "registry refused" becomes "exit 1: registry refused".
        cause = result.detail.section(u": "_s, 0, 0) + u": "_s + first;
    }
    if (!log.isEmpty()) {
        // arg fills the translated sentence before it is appended, so a "%1" inside npm's own
        // error text is left alone.
        cause += u'\n' + QCoreApplication::translate("BrainCLISetup", "npm’s log: %1",
                                                     "Install failure detail: where npm wrote its log")
                             .arg(log);
    }
    return BrainCLIResult{false, cause, result.transcript};
}

QCoro::Task<BrainCLIResult> BrainCLISetup::runLogin(BrainCLI cli,
                                                    support::CancellationToken cancellation) const
{
    QStringList command;
    switch (cli) {
    case BrainCLI::claude:
        command = {u"claude"_s, u"auth"_s, u"login"_s};
        break;
    case BrainCLI::codex:
        command = {u"codex"_s, u"login"_s};
        break;
    case BrainCLI::gemini:
        // Answers without starting a process, so neither the time limit nor the cancellation plays
        // a part here.
        co_return BrainCLIResult{
            false,
            QCoreApplication::translate(
                "BrainCLISetup",
                "Start `gemini` once in a terminal and sign in with your Google account, then check again.",
                "#460 Gemini CLI has no login command the app can run: sign-in instruction")};
    }
    const std::shared_ptr<const InstallRunner> runner = m_installRunner;
    // 300 s unless setLoginTimeoutSeconds changed it. ProcessInstallRunner reads a value of 0 or
    // less as no limit, which means a day.
    co_return co_await runner->run(command.first(), command.mid(1), toolEnvironment(), m_loginTimeoutSeconds,
                                   std::move(cancellation));
}

QCoro::Task<BrainCLIResult> BrainCLISetup::verify(BrainCLI cli, support::CancellationToken cancellation) const
{
    const QString name = BrainCLIs::rawValue(cli);
    // Prober and resolver are copied first because the path lookup comes after the wait and must
    // not need this object.
    const std::shared_ptr<const execution::ToolProber> prober = m_prober;
    const execution::PathResolver resolver = m_pathResolver;
    const QStringList versionQuery(u"--version"_s);
    const execution::ProbeOutcome outcome =
        co_await prober->probeOutcome(name, versionQuery, std::nullopt, std::move(cancellation));
    if (!outcome.ok)
        co_return BrainCLIResult{false, outcome.detail};
    const std::optional<QString> path = resolver.which(name);
    // The version query has already succeeded, so a path that cannot be found only shortens the
    // detail and does not make the check fail.
    if (!path)
        co_return BrainCLIResult{true, outcome.detail};
    // For example "/home/u/.local/bin/claude: 2.1.5", or the path alone when the probe gave no
    // text.
    co_return BrainCLIResult{true, outcome.detail.isEmpty() ? *path : *path + u": "_s + outcome.detail};
}

} // namespace lumvarde::assistant
