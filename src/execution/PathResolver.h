#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::execution {

// Where the engine and the tools are, and which PATH a child process gets. An application started
// from a desktop menu inherits a minimal PATH, so the effective PATH puts the engine's own tools
// first, then what the user's login shell reports, then a few well-known install folders, then
// the application's own PATH.
//
// An immutable value with every input injectable (tests fake the file system and the shell); all
// queries are synchronous, never fail and may run on any thread. A resolver and its copies ask the
// login shell once; the first effectivePath() waits for that, so code on the GUI thread first
// awaits prepare(), which asks the shell on a worker thread.
class PathResolver
{
public:
    using Probe = std::function<std::optional<QString>()>;
    using ExecutableTest = std::function<bool(const QString &)>;

    // `processPath` is the application's own PATH ("" when unset); `bundledResourceDir` the
    // application's resources folder, none when there is none.
    PathResolver(Probe probe, QString homeDirectory, QString processPath, ExecutableTest fileIsExecutable,
                 std::optional<QString> bundledResourceDir);
    // The same with `processPath` taken from the process environment.
    PathResolver(Probe probe, QString homeDirectory, ExecutableTest fileIsExecutable,
                 std::optional<QString> bundledResourceDir);

    // A resolver over `probe` (none asks no shell), the home folder, the process PATH,
    // defaultFileIsExecutable and the application's resources. The application builds its one
    // resolver so at launch and hands copies down.
    [[nodiscard]] static PathResolver standard(Probe probe);

    // An existing file, not a folder (symbolic links followed), that this user may run.
    [[nodiscard]] static bool defaultFileIsExecutable(const QString &path);
    // Runs `$SHELL -lc 'echo -n $PATH'` (the account's shell when SHELL is unset) and returns its
    // trimmed output; none when the shell cannot start, fails, prints nothing or takes longer
    // than `timeoutSeconds` (its process group is killed then).
    [[nodiscard]] static std::optional<QString> loginShellProbe(double timeoutSeconds = 10);
    // A folder is an engine checkout when it holds helpers/edl.py.
    [[nodiscard]] static bool isEngineCheckout(const QString &folder);

    [[nodiscard]] const std::optional<QString> &bundledResourceDir() const { return m_bundledResourceDir; }
    [[nodiscard]] const QString &homeDirectory() const { return m_homeDirectory; }
    [[nodiscard]] const QString &processPath() const { return m_processPath; }
    [[nodiscard]] bool fileIsExecutable(const QString &path) const { return m_fileIsExecutable(path); }

    // The engine folder in the resources, when its interpreter engine/python/bin/python3 runs.
    [[nodiscard]] std::optional<QString> bundledEngineRoot() const;
    // That interpreter, under the same condition.
    [[nodiscard]] std::optional<QString> bundledInterpreter() const;
    // engine/bin in the resources when it is a folder (whether or not the interpreter runs).
    [[nodiscard]] std::optional<QString> bundledBinDirectory() const;
    // A runnable tool of that name in engine/bin.
    [[nodiscard]] std::optional<QString> bundledTool(const QString &name) const;
    // site-packages inside the engine folder, when the engine folder is reported.
    [[nodiscard]] std::optional<QString> bundledSitePackages() const;

    struct EngineLocation
    {
        // True for the engine in the resources, false for a developer checkout.
        bool bundled = false;
        QString root;
    };
    // Where engine steps run from: the engine in the resources when present, else `checkoutPath`
    // when it is an engine checkout; none otherwise.
    [[nodiscard]] std::optional<EngineLocation> engineLocation(const QString &checkoutPath) const;

    // The full path of a runnable tool: the engine's own first, an absolute path as given, else
    // the first hit along effectivePath().
    [[nodiscard]] std::optional<QString> which(const QString &name) const;
    // The PATH for child processes: engine tools, login shell, fallback folders, process PATH;
    // each folder once, at its first place.
    [[nodiscard]] QString effectivePath() const;
    // The application's environment with PATH set to effectivePath(), without the secrets it may
    // carry (see ChildEnvironment.h) except those `keys` names: a child gets only the keys its own
    // step needs. A copy: what a caller adds goes to its child only.
    [[nodiscard]] QProcessEnvironment toolEnvironment(const QStringList &keys = {}) const;
    // The login shell's own PATH, none when the shell gave none. The first call of this resolver
    // and its copies asks the shell and waits for it: off the GUI thread, or after prepare().
    [[nodiscard]] std::optional<QString> loginShellPath() const;

    // Asks the probe on a worker thread, so the GUI thread never waits for a login shell; later
    // calls of this resolver and its copies then read the remembered answer.
    [[nodiscard]] QCoro::Task<> prepare() const;

private:
    [[nodiscard]] std::optional<QString> resourcePath(const QString &relative) const;

    Probe m_probe;
    QString m_homeDirectory;
    QString m_processPath;
    ExecutableTest m_fileIsExecutable;
    std::optional<QString> m_bundledResourceDir;
};

} // namespace lumvarde::execution
