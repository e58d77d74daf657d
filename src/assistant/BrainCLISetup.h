#pragma once

#include "execution/PathResolver.h"
#include "execution/ToolProber.h"
#include "support/Cancellation.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::assistant {

// The assistant command-line tools the application can install, sign in to and verify. The raw
// value is the name the tool is started and looked up by, and the name of its environment check.
enum class BrainCLI { claude, codex, gemini };

namespace BrainCLIs {
// claude, codex, gemini.
[[nodiscard]] const QList<BrainCLI> &all();
[[nodiscard]] QString rawValue(BrainCLI cli);
// Exactly "claude", "codex" or "gemini"; none for anything else ("Claude" included).
[[nodiscard]] std::optional<BrainCLI> fromRawValue(const QString &raw);
// The name the user knows the tool by ("Claude Code"); for a name that is none of the three, the
// name itself.
[[nodiscard]] QString displayName(const QString &raw);
// The value that belongs to `cli`, for the tables that name each tool once.
template <typename T> [[nodiscard]] T pick(BrainCLI cli, T claude, T codex, T gemini)
{
    switch (cli) {
    case BrainCLI::claude:
        return claude;
    case BrainCLI::codex:
        return codex;
    case BrainCLI::gemini:
        break;
    }
    return gemini;
}
} // namespace BrainCLIs

// The outcome of one install, sign-in or verification, worded for the user.
struct BrainCLIResult
{
    bool ok = false;
    QString detail;
    // Everything the tool printed (its last 64 KiB), for the caller that words a failure; not part
    // of the result's identity.
    QString transcript;

    friend bool operator==(const BrainCLIResult &a, const BrainCLIResult &b)
    {
        return a.ok == b.ok && a.detail == b.detail;
    }
};

// Starts one install or sign-in command and answers how it ended. Never throws.
class InstallRunner
{
public:
    virtual ~InstallRunner() = default;

    // `executable` is an absolute path, started as it is, or a bare name looked up by /usr/bin/env
    // on the PATH of `environment`. `timeoutSeconds` 0: wait as long as the tool runs (a day at most).
    [[nodiscard]] virtual QCoro::Task<BrainCLIResult>
    run(QString executable, QStringList arguments, QProcessEnvironment environment, double timeoutSeconds = 0,
        support::CancellationToken cancellation = {}) const = 0;
};

// The runner of real processes, through the shared launcher: the tool gets its own process group
// and /dev/null as standard input (an installer or sign-in that asks a question fails rather than
// hangs), and a cancellation or time-out stops the whole group. Standard output and standard error
// are read together; the detail is the last non-empty line, trimmed of spaces and tabs, behind
// "exit <status>: " when the status is not 0.
class ProcessInstallRunner : public InstallRunner
{
public:
    [[nodiscard]] QCoro::Task<BrainCLIResult>
    run(QString executable, QStringList arguments, QProcessEnvironment environment, double timeoutSeconds = 0,
        support::CancellationToken cancellation = {}) const override;
};

// Installs, signs in to and verifies the assistant command-line tools. Holds no state between
// calls; each call starts at most one process, whose PATH is the resolver's effective search path.
// Installs go into ~/.local as the user (npm's --prefix), never system-wide, so no password is
// asked and nothing runs elevated.
//
// Callers (the tool rows, the assistant tab's sign-in, the readiness model's sign-in fix) await
// the call and show BrainCLIResult::detail; whether the tool is usable afterwards is learnt from
// the next readiness probe. Cancelling the token stops the tool; the call then answers with
// ok false.
class BrainCLISetup
{
public:
    // How long a sign-in may wait for the browser flow before it gives up.
    static constexpr double kLoginTimeoutSeconds = 5 * 60;

    BrainCLISetup(std::shared_ptr<const InstallRunner> installRunner,
                  std::shared_ptr<const execution::ToolProber> prober, execution::PathResolver pathResolver);
    // A ProcessInstallRunner and a ProcessToolProber (60 s, grace 1 s) over `pathResolver`.
    [[nodiscard]] static BrainCLISetup standard(const execution::PathResolver &pathResolver);

    // "npm i -g --prefix <home>/.local <package>".
    [[nodiscard]] QStringList installCommand(BrainCLI cli) const;
    // The same as the user reads it: the home folder written as "~".
    [[nodiscard]] QString displayInstallCommand(BrainCLI cli) const;
    // "claude auth login", "codex login"; only "gemini" for Gemini CLI, which signs in on first run.
    [[nodiscard]] static QString displayLoginCommand(BrainCLI cli);
    // A failed install in the program's words: the cause npm reported (no network or registry,
    // no permission, no space, an unknown package) with npm's log as a detail ("~" for the home
    // folder). Other failures keep their detail, npm's first error line in place of its pointer
    // to the log.
    [[nodiscard]] static BrainCLIResult describeInstallFailure(const BrainCLIResult &result,
                                                               const QString &homeDirectory);

    [[nodiscard]] QCoro::Task<BrainCLIResult> runInstall(BrainCLI cli,
                                                         support::CancellationToken cancellation = {}) const;
    // Gemini CLI has nothing to start: it answers with the instruction to sign in in a terminal.
    [[nodiscard]] QCoro::Task<BrainCLIResult> runLogin(BrainCLI cli,
                                                       support::CancellationToken cancellation = {}) const;
    // The tool's "--version": "<full path>: <version line>" when found, else the failure text.
    [[nodiscard]] QCoro::Task<BrainCLIResult> verify(BrainCLI cli,
                                                     support::CancellationToken cancellation = {}) const;

    void setLoginTimeoutSeconds(double seconds) { m_loginTimeoutSeconds = seconds; }

private:
    [[nodiscard]] QProcessEnvironment toolEnvironment() const;

    std::shared_ptr<const InstallRunner> m_installRunner;
    std::shared_ptr<const execution::ToolProber> m_prober;
    execution::PathResolver m_pathResolver;
    double m_loginTimeoutSeconds = kLoginTimeoutSeconds;
};

} // namespace lumvarde::assistant
