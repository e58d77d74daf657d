/*
 * Locates the engine and its tools and builds the search path that child processes get. The
 * lookups in the resources folder build on each other: a runnable interpreter is the condition for
 * the engine root, which in turn decides the site-packages folder and whether a checkout is
 * considered, while the bin folder is tested on its own. Searches by bare name and tool
 * environments both go through effectivePath(), which may have to wait for the login shell. The
 * shell's answer is the one piece of state that changes after construction, and copies of a
 * resolver share it.
 */
#include "execution/PathResolver.h"

#include "execution/ChildEnvironment.h"
#include "execution/ProcessSpawn.h"
#include "execution/UniqueFd.h"
#include "support/CrashReporter.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// Remembers one probe result for the process. The probe runs outside the lock; when two callers
// race, the first stored answer wins.
class ProbeMemo
{
public:
    explicit ProbeMemo(PathResolver::Probe underlying) : m_underlying(std::move(underlying)) {}

    // The first caller asks; callers meanwhile wait for its answer instead of starting a second
    // shell.
    std::optional<QString> value()
    {
        // Held for the whole probe, so a second caller blocks here and then finds the stored
        // answer below.
        QMutexLocker asking(&m_asking);
        {
            QMutexLocker locker(&m_lock);
            if (m_computed)
                return m_cached;
        }
        std::optional<QString> fresh = m_underlying();
        QMutexLocker locker(&m_lock);
        // Set even when the probe gave nothing: a failed shell is remembered too and not asked
        // again, which is why the flag is separate from the optional.
        m_computed = true;
        m_cached = std::move(fresh);
        return m_cached;
    }

private:
    // Taken before m_lock and held while the probe runs; m_lock covers just the reads and writes
    // of the two result fields.
    QMutex m_asking;
    QMutex m_lock;
    PathResolver::Probe m_underlying;
    bool m_computed = false;
    std::optional<QString> m_cached;
};

// Well-known install folders that a desktop session's PATH may lack: the system package
// manager's, the user's own, and the local administrator's.
QStringList fallbackDirectories(const QString &home)
{
    return {u"/usr/bin"_s, home + u"/.local/bin"_s, u"/usr/local/bin"_s};
}

// Joins with exactly one slash whatever the two parts bring: "/opt/x//" and "/bin/tool" give
// "/opt/x/bin/tool". The root folder "/" is first cut to nothing and gets its slash back, so "/"
// and "tool" give "/tool".
QString joinPath(const QString &folder, const QString &name)
{
    QString joined = folder;
    while (joined.endsWith(u'/'))
        joined.chop(1);
    QString rest = name;
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return joined + u'/' + rest;
}

bool isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

// SHELL wins over the account database, and /bin/sh is the last resort when neither names a shell.
QString loginShell()
{
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QFile::decodeName(entry->pw_shell);
    return u"/bin/sh"_s;
}

} // namespace

// The memo sits behind a shared pointer inside the function object, so copying the resolver copies
// the pointer and not the answer. An empty probe stays empty instead of being wrapped, because the
// callers test m_probe to learn whether there is a shell to ask.
PathResolver::PathResolver(Probe probe, QString homeDirectory, QString processPath,
                           ExecutableTest fileIsExecutable, std::optional<QString> bundledResourceDir)
    : m_probe(probe ? Probe([memo = std::make_shared<ProbeMemo>(std::move(probe))] { return memo->value(); })
                    : Probe()),
      m_homeDirectory(std::move(homeDirectory)), m_processPath(std::move(processPath)),
      m_fileIsExecutable(std::move(fileIsExecutable)), m_bundledResourceDir(std::move(bundledResourceDir))
{
}

PathResolver::PathResolver(Probe probe, QString homeDirectory, ExecutableTest fileIsExecutable,
                           std::optional<QString> bundledResourceDir)
    : PathResolver(std::move(probe), std::move(homeDirectory), qEnvironmentVariable("PATH"),
                   std::move(fileIsExecutable), std::move(bundledResourceDir))
{
}

PathResolver PathResolver::standard(Probe probe)
{
    return PathResolver(std::move(probe), QDir::homePath(), &PathResolver::defaultFileIsExecutable,
                        support::paths::resourcesDir());
}

bool PathResolver::defaultFileIsExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.isExecutable();
}

bool PathResolver::isEngineCheckout(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo::exists(folder) &&
           QFileInfo::exists(joinPath(folder, u"helpers/edl.py"_s));
}

std::optional<QString> PathResolver::loginShellProbe(double timeoutSeconds)
{
    int fds[2];
    // Close-on-exec keeps other children started meanwhile from inheriting the write end, which
    // would hold off the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    spawn::Request request;
    request.executablePath = loginShell();
    // A relative SHELL value would depend on the current folder, so it counts as no shell.
    if (!request.executablePath.startsWith(u'/'))
        return std::nullopt;
    request.arguments = {u"-lc"_s, u"echo -n $PATH"_s};
    // The shell reads the user's profile only for PATH: it gets none of the application's secrets.
    request.environment = childenv::inherited().toStringList();
    // A talkative profile writes to /dev/null instead of filling a pipe nobody reads.
    request.stdoutFd = writeEnd.get();
    const spawn::Result started = spawn::startGroupLeader(request);
    // The application's copy of the write end has to go before reading: while it is open, read()
    // never reports the end and each probe would run into the time-out.
    writeEnd.reset();
    if (started.error != 0) {
        qCWarning(Log::engine) << "login shell could not start:" << Log::priv(request.executablePath);
        return std::nullopt;
    }

    // Read until the shell's output ends or the time runs out; a profile that starts something
    // holding the pipe, or never finishes, costs at most the time-out.
    QByteArray output;
    bool ended = false;
    // The steady clock keeps the limit independent of changes to the system time. A negative
    // time-out counts as 0, which ends the loop before the first read; 1.5 becomes 1500 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(qint64(qMax(0.0, timeoutSeconds) * 1000.0));
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watch{readEnd.get(), POLLIN, 0};
        // Waits in slices of at most one second, which also keeps the value within int. With 10 s
        // left the first wait is 1000 ms, and the remaining time is then worked out anew.
        const int ready = ::poll(&watch, 1, int(qMin<qint64>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        // A closed pipe also wakes poll(), and read() then returns 0, so one read per wake-up
        // handles both data and the end. It cannot block, as poll() has just reported the
        // descriptor.
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            ended = true;
    }

    // The shell may still run (time-out) or have left children in its group; the group goes with
    // it. The shell is unreaped until the wait below, so its group id still names only its group.
    bool exitedOnItsOwn = false;
    int status = 0;
    if (ended) {
        // The end of the output can arrive slightly before the shell exits. It gets 500 ms,
        // checked every 5 ms, to leave with its own exit status; a shell still running after that
        // is killed and its output discarded.
        const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!exitedOnItsOwn && std::chrono::steady_clock::now() < grace) {
            const pid_t got = ::waitpid(started.pid, &status, WNOHANG);
            if (got == started.pid)
                exitedOnItsOwn = true;
            else if (got < 0 && errno != EINTR)
                break;
            else
                ::usleep(5000);
        }
    }
    ::kill(-started.pid, SIGKILL);
    if (!exitedOnItsOwn) {
        // Reaps the killed shell so that no zombie stays; a signal that interrupts the wait just
        // repeats it.
        while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!ended)
            qCWarning(Log::engine) << "login shell gave no PATH within" << timeoutSeconds << "s";
        return std::nullopt;
    }
    // Output of a shell that failed or died from a signal is not used, even if it looks complete.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const QString path = QString::fromUtf8(output).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Builds the path without testing that it exists; the callers do that. An empty folder counts as
// none, since joining it would give a path from the root.
std::optional<QString> PathResolver::resourcePath(const QString &relative) const
{
    if (!m_bundledResourceDir || m_bundledResourceDir->isEmpty())
        return std::nullopt;
    return joinPath(*m_bundledResourceDir, relative);
}

std::optional<QString> PathResolver::bundledInterpreter() const
{
    const auto interpreter = resourcePath(u"engine/python/bin/python3"_s);
    if (!interpreter || !m_fileIsExecutable(*interpreter))
        return std::nullopt;
    return interpreter;
}

// Tests the interpreter, not the folder: an engine folder whose Python cannot run is reported as
// absent, and engineLocation() then turns to the checkout.
std::optional<QString> PathResolver::bundledEngineRoot() const
{
    if (!bundledInterpreter())
        return std::nullopt;
    return resourcePath(u"engine"_s);
}

std::optional<QString> PathResolver::bundledBinDirectory() const
{
    const auto bin = resourcePath(u"engine/bin"_s);
    if (!bin || !isDirectory(*bin))
        return std::nullopt;
    return bin;
}

std::optional<QString> PathResolver::bundledTool(const QString &name) const
{
    const auto bin = bundledBinDirectory();
    if (!bin)
        return std::nullopt;
    const QString tool = joinPath(*bin, name);
    if (!m_fileIsExecutable(tool))
        return std::nullopt;
    return tool;
}

std::optional<QString> PathResolver::bundledSitePackages() const
{
    const auto root = bundledEngineRoot();
    if (!root)
        return std::nullopt;
    return joinPath(*root, u"site-packages"_s);
}

std::optional<PathResolver::EngineLocation> PathResolver::engineLocation(const QString &checkoutPath) const
{
    if (const auto root = bundledEngineRoot())
        return EngineLocation{true, *root};
    if (isEngineCheckout(checkoutPath))
        return EngineLocation{false, checkoutPath};
    return std::nullopt;
}

// The bundled tool is tried even for an absolute name, which is then looked up below the bin
// folder: "/usr/bin/ffmpeg" becomes "engine/bin/usr/bin/ffmpeg" there. Bundled hits and absolute
// names return before effectivePath(), so they never wait for the login shell.
std::optional<QString> PathResolver::which(const QString &name) const
{
    if (const auto tool = bundledTool(name))
        return tool;
    if (name.startsWith(u'/')) {
        if (m_fileIsExecutable(name))
            return name;
        return std::nullopt;
    }
    const QStringList folders = effectivePath().split(u':', Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        const QString candidate = joinPath(folder, name);
        if (m_fileIsExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

QProcessEnvironment PathResolver::toolEnvironment(const QStringList &keys) const
{
    QProcessEnvironment environment = childenv::inherited(keys);
    // Replaces the inherited PATH, so this has to follow the copy of the environment.
    environment.insert(u"PATH"_s, effectivePath());
    return environment;
}

QString PathResolver::effectivePath() const
{
    QStringList entries;
    QSet<QString> taken;
    // Keeps the first occurrence, so the order of the calls below is the order of precedence. With
    // a shell PATH of "/opt/a:/usr/bin", the fallback "/usr/bin" adds nothing and the folder stays
    // second, after "/opt/a".
    const auto add = [&](const QString &piece) {
        const QString entry = piece.trimmed();
        if (entry.isEmpty() || taken.contains(entry))
            return;
        taken.insert(entry);
        entries << entry;
    };
    if (const auto bin = bundledBinDirectory())
        add(*bin);
    if (const auto fromShell = m_probe ? m_probe() : std::nullopt; fromShell && !fromShell->isEmpty()) {
        for (const QString &piece : fromShell->split(u':', Qt::SkipEmptyParts))
            add(piece);
    }
    for (const QString &folder : fallbackDirectories(m_homeDirectory))
        add(folder);
    for (const QString &piece : m_processPath.split(u':', Qt::SkipEmptyParts))
        add(piece);
    return entries.join(u':');
}

std::optional<QString> PathResolver::loginShellPath() const
{
    if (!m_probe)
        return std::nullopt;
    std::optional<QString> path = m_probe();
    if (path && path->isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<> PathResolver::prepare() const
{
    // The worker gets its own copy of the probe, so it does not touch this resolver while running.
    // The copy shares the memo, which is where the answer lands; the future's result is not
    // needed.
    Probe probe = m_probe;
    if (!probe)
        co_return;
    QFuture<std::optional<QString>> asked = QtConcurrent::run([probe] {
        support::CrashReporter::prepareThread();
        return probe();
    });
    co_await asked;
}

} // namespace lumvarde::execution
