#pragma once

#include "execution/ChildEnvironment.h"
#include "support/Cancellation.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::execution {

// How a tool's standard output is handled. Every way the pipe is read to its end, so a tool never
// blocks on a full pipe. `collect` decodes it as trimmed UTF-8 text into `stdout`; `collectBytes`
// keeps the bytes untouched in `stdoutBytes` (a picture on a pipe).
enum class SubprocessStdoutMode { collect, discard, collectBytes };

// What a tool printed and how it ended. `exitCode` is the exit status, the number of the signal
// that ended the tool when a signal did (9 for a kill, not 137), or -1 when its end could not be
// read.
struct SubprocessResult
{
    qint32 exitCode = 0;
    QString stdout;
    // What the tool printed, byte for byte; only with SubprocessStdoutMode::collectBytes.
    QByteArray stdoutBytes;
    // The end of standard error: at most the requested number of bytes, starting on a character
    // boundary, with secrets and the home folder masked.
    QString stderrTail;

    friend bool operator==(const SubprocessResult &, const SubprocessResult &) = default;
};

// The launcher's own failures. Carries no user text: callers word each case for their context.
class SubprocessError
{
public:
    enum class Kind { notInstalled, launchFailed, timedOut, cancelled };

    // A tool given by bare name was not found (or could not be started).
    static SubprocessError notInstalled(const QString &tool) { return {Kind::notInstalled, tool, 0}; }
    // A tool given by absolute path could not be started; `underlying` is the system's reason.
    static SubprocessError launchFailed(const QString &underlying)
    {
        return {Kind::launchFailed, underlying, 0};
    }
    static SubprocessError timedOut(double seconds) { return {Kind::timedOut, {}, seconds}; }
    // The caller cancelled, or the consent hook refused. A consent hook throws this to refuse.
    static SubprocessError cancelled() { return {Kind::cancelled, {}, 0}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // notInstalled: the executable as passed.
    [[nodiscard]] QString tool() const { return m_kind == Kind::notInstalled ? m_text : QString(); }
    // launchFailed: the start error's description.
    [[nodiscard]] QString underlying() const { return m_kind == Kind::launchFailed ? m_text : QString(); }
    // timedOut: the time-out that passed.
    [[nodiscard]] double seconds() const { return m_seconds; }
    // The case with its payload, for logs and test output: "timedOut(2)".
    [[nodiscard]] QString description() const;

    friend bool operator==(const SubprocessError &, const SubprocessError &) = default;

private:
    SubprocessError(Kind kind, QString text, double seconds)
        : m_kind(kind), m_text(std::move(text)), m_seconds(seconds)
    {
    }
    Kind m_kind;
    QString m_text;
    double m_seconds;
};

// Asked before anything leaves the application: once before the tool starts and again right
// before its standard input is written, on the thread that runs the call. Returns to allow;
// throws SubprocessError::cancelled() to refuse quietly, or the application's own refusal error,
// which reaches the caller unchanged.
using ConsentHook = std::function<void()>;

// Checked just before standard input is written, after the consent hook allowed it (the
// redaction guard of a prepared send). Throws to refuse: the tool then never receives its input,
// the tool's exit does not count, and the call throws what the check threw.
using StdinCheck = std::function<void()>;

struct SubprocessRequest
{
    // An absolute path, or a bare command name looked up in the PATH of `environment`.
    QString executablePath;
    QStringList argv;
    // The tool's complete environment; nothing is added.
    QProcessEnvironment environment = childenv::inherited();
    // The tool's working folder; none: the application's.
    std::optional<QString> currentDirectory;
    // Written to standard input in UTF-8, which is then closed; none: standard input is /dev/null.
    std::optional<QString> stdin;
    SubprocessStdoutMode stdoutMode = SubprocessStdoutMode::collect;
    double timeoutSeconds = 60;
    // Accepted for the callers' sake; a tool's group always gets 0.5 s between terminate and kill.
    double graceSeconds = 1;
    qsizetype stderrMaxBytes = 4096;
    ConsentHook authorizeSend;
    double postExitDrainGraceSeconds = 2;
    // Called just before the standard-input check and write.
    std::function<void()> beforeStdinWrite;
    StdinCheck stdinCheck;
    support::CancellationToken cancellation;
    // Streams the output as it arrives, on the calling thread's event loop, for tools whose output
    // is consumed while they run (decoded frames). Standard output then goes only here, whatever
    // `stdoutMode` says; standard error still fills the tail as well. The callbacks may not end
    // the call; cancel through `cancellation`.
    std::function<void(const char *, qsizetype)> onStdout;
    std::function<void(const char *, qsizetype)> onStderr;
    // Work that goes on while the user does (a media tool reading a recording): the tool runs at
    // a lower scheduling priority than the application, so the window keeps drawing meanwhile.
    bool background = false;
};

// The command line that starts `executable` with `arguments`: the tool itself when it is an
// absolute path, else "/usr/bin/env" with the name first, which finds the name on the child's own
// PATH and reports a missing tool in its own words.
struct CommandLine
{
    QString executable;
    QStringList arguments;
};
[[nodiscard]] CommandLine commandLineThroughEnv(const QString &executable, const QStringList &arguments);

// Runs one command-line tool to its end in its own process group and returns what it printed.
// Always stops the tool's whole group (terminate, then kill half a second later) and reaps the
// tool before it returns or throws, so no grandchild outlives the call. A non-zero exit is a
// result, not an error.
//
// Throws SubprocessError (notInstalled, launchFailed, timedOut, cancelled), or what the consent
// hook or the standard-input check threw other than a cancellation. Call it on the GUI thread
// (the tool's end is watched by that thread's event loop; the spawn itself runs on the
// spawning thread); it never waits for the tool.
[[nodiscard]] QCoro::Task<SubprocessResult> runSubprocess(SubprocessRequest request);

// Kills every process group that a call started and has not reaped yet. For the application's last
// moments: quitting must not leave tools behind.
void killAllSubprocessGroups();
// Interrupts every such process group, so the tools can end in order before they are killed.
void interruptAllSubprocessGroups();
// Whether a tool that a call started has not been reaped yet.
[[nodiscard]] bool hasLiveSubprocessGroups();

} // namespace lumvarde::execution
