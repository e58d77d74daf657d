#pragma once

#include "execution/EngineLineStream.h"
#include "execution/EngineProcessLifetime.h"
#include "execution/FileAccessGrants.h"
#include "execution/PathResolver.h"
#include "support/Cancellation.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace lumvarde::execution {

// Extra environment variables for one engine child, by name. A null value (QString()) takes the
// variable out of what the child inherits; an empty one sets it empty.
using EngineEnvironment = QMap<QString, QString>;

// One engine module to run.
struct EngineRunRequest
{
    // "helpers.<name>".
    QString module;
    QStringList arguments;
    // Where a developer checkout runs; the engine in the resources runs in its own folder.
    QString workingDirectory;
    // Set over the application's environment after PATH, so a caller's value wins (PATH
    // included); LUMVARDE_PROGRESS is always "1" whatever is given here.
    EngineEnvironment environment;
    // Marked running just before the launch and exited once the child has ended (or failed to
    // start); none when nobody follows the child's life.
    std::shared_ptr<EngineProcessLifetime> lifetime;
    // The consumer's cancellation: it stops the child.
    support::CancellationToken cancellation;
};

// Runs engine modules. The engine client holds one, so a stand-in can run steps in tests.
class PythonRunner
{
public:
    virtual ~PythonRunner() = default;

    // Starts the module and returns its standard-output lines at once. The stream ends normally
    // when the child exits with 0, and throws EngineError::nonZeroExit (module, code, redacted
    // standard-error tail) for any other exit or EngineError::launchFailed when the child cannot
    // start. Called on the GUI thread.
    [[nodiscard]] virtual std::shared_ptr<EngineLineStream> run(EngineRunRequest request) const = 0;
};

// The application's engine runner. The child leads its own process group, reads standard input
// from /dev/null, and dies with the application; its standard output is split into lines (at a
// line feed, a carriage return or both; blank lines dropped; invalid UTF-8 replaced) and its
// standard error kept as a redacted tail of at most 8192 bytes that starts on a line.
//
// A consumer that cancels makes the runner interrupt the child's whole group (SIGINT) and kill
// it `graceSeconds` later, so no grandchild such as an ffmpeg keeps writing; a child killed that
// way ends with 137. An exit by a signal the runner did not send is reported with that signal,
// as a failure. After the child has exited, its standard output gets `postExitDrainGraceSeconds`
// to end (a grandchild may hold it), and after a failing exit so does its standard error, before
// the run is reported; members of the group left behind are then stopped the same way.
class ProcessRunner final : public PythonRunner
{
public:
    static constexpr qsizetype kStderrTailBytes = 8192;

    // `launchPath` runs a developer checkout: an absolute path, or a command name looked up
    // through "/usr/bin/env" (the settings' default is "uv").
    ProcessRunner(QString launchPath, double graceSeconds, double postExitDrainGraceSeconds,
                  PathResolver pathResolver, FileAccessGrants grants = {});

    // The command line, working folder and environment of one child.
    struct Invocation
    {
        QString executable;
        QStringList arguments;
        // Empty: the application's own.
        QString workingDirectory;
        QProcessEnvironment environment;
    };
    [[nodiscard]] Invocation invocation(const QString &module, const QStringList &arguments,
                                        const QString &workingDirectory,
                                        const EngineEnvironment &environment) const;

    // The arguments that are absolute paths, in order: the ones that may need a file grant.
    [[nodiscard]] static QStringList filePathArguments(const QStringList &arguments);

    [[nodiscard]] std::shared_ptr<EngineLineStream> run(EngineRunRequest request) const override;

    [[nodiscard]] const QString &launchPath() const { return m_launchPath; }
    [[nodiscard]] double graceSeconds() const { return m_graceSeconds; }
    [[nodiscard]] double postExitDrainGraceSeconds() const { return m_postExitDrainGraceSeconds; }
    [[nodiscard]] const PathResolver &pathResolver() const { return m_pathResolver; }

private:
    // The child starts once the resolver knows the login shell's PATH, which it asks on a worker
    // thread: the caller's thread never waits for the shell.
    static QCoro::Task<> startWhenPathKnown(ProcessRunner runner, std::shared_ptr<EngineLineStream> stream,
                                            EngineRunRequest request);
    void startChild(const std::shared_ptr<EngineLineStream> &stream, EngineRunRequest request) const;

    QString m_launchPath;
    double m_graceSeconds;
    double m_postExitDrainGraceSeconds;
    PathResolver m_pathResolver;
    FileAccessGrants m_grants;
};

} // namespace lumvarde::execution
