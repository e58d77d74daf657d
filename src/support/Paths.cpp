/*
 * Works out the application's folders from environment variables with fixed fallbacks, and does
 * the file work through POSIX calls so that modes, links and ownership stay under control. The XDG
 * folder functions only compute a path, while privateTempDir() also creates its folder through
 * ensurePrivateDirectory(). Resources are located from the running program's folder, and the
 * engine from the resources. A whole-file save writes a temporary beside the target, renames it
 * over the target and then sweeps out old temporaries of that same file name.
 */
#include "support/Paths.h"
#include "support/PosixIo.h"

#include "support/AppInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::support::paths {

namespace {

QString xdgDir(const char *variable, const QString &fallbackUnderHome)
{
    QString base = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u'/' + fallbackUnderHome;
    return QDir::cleanPath(base);
}

QString appName()
{
    return QString::fromUtf16(kApplicationName);
}

} // namespace

QString configDir()
{
    return xdgDir("XDG_CONFIG_HOME", u".config"_s) + u'/' + appName();
}
QString appDataDir()
{
    return xdgDir("XDG_DATA_HOME", u".local/share"_s) + u'/' + appName();
}
QString cacheDir()
{
    return xdgDir("XDG_CACHE_HOME", u".cache"_s) + u'/' + appName();
}
QString logsDir()
{
    return xdgDir("XDG_STATE_HOME", u".local/state"_s) + u'/' + appName() + u"/Logs"_s;
}

std::optional<QString> privateTempDir()
{
    QString dir;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder must already exist, as it is not created here. The fallback carries the
    // uid because /tmp is shared between accounts.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        dir = QDir::cleanPath(runtime) + u"/lumvarde"_s;
    else
        dir = u"/tmp/lumvarde-%1"_s.arg(::getuid());
    if (!ensurePrivateDirectory(dir))
        return std::nullopt;
    return dir;
}

QString programDir()
{
    // The link names the file the program was started from; once that file is replaced or
    // removed, the kernel adds " (deleted)" to the name and the link no longer resolves. The
    // folder is still the program's: what sits beside it is what the install put there.
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    // readlink() cuts a long path short without an error, so a result that fills the buffer counts
    // as truncated. It also adds no terminating zero, which is why the length is passed on below.
    if (length <= 0 || size_t(length) >= sizeof target)
        return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QString file = QFile::decodeName(QByteArray(target, int(length)));
    constexpr QStringView deleted = u" (deleted)";
    // A program whose real name ends in " (deleted)" still exists under that name and keeps it.
    // Otherwise "/opt/x/bin/app (deleted)" becomes "/opt/x/bin/app".
    if (file.endsWith(deleted) && !QFileInfo::exists(file))
        file.chop(deleted.size());
    return canonicalFolderPath(QFileInfo(file).absolutePath());
}

QString resourcesDir()
{
    const QString overridden = qEnvironmentVariable("LUMVARDE_RESOURCES");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // cleanPath() folds the ".." by text alone: "/usr/bin/../share/lumvarde" becomes
    // "/usr/share/lumvarde".
    return QDir::cleanPath(programDir() + u"/../share/lumvarde"_s);
}

QString bundledEngineDir()
{
    return resourcesDir() + u"/engine"_s;
}

void ensureDirectoryExists(const QString &path)
{
    QDir().mkpath(path);
}

bool ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // EEXIST is let through because it may mean a folder from an earlier run; the checks below
    // decide whether what is there can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {
    };
    // lstat() describes a link itself, so a link to a folder fails the S_ISDIR test that follows.
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

QString canonicalFolderPath(const QString &path)
{
    QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // canonicalFilePath() is empty for a path that does not exist. The key then keeps any links in
    // its parents unresolved, so it can change once the folder has been created.
    const QString resolved = QFileInfo(absolute).canonicalFilePath();
    if (!resolved.isEmpty())
        absolute = resolved;
    // The size test keeps the root folder as "/" instead of an empty string.
    while (absolute.size() > 1 && absolute.endsWith(u'/'))
        absolute.chop(1);
    return absolute;
}

namespace {

// A save killed between creating its temporary file and the rename leaves the temporary behind.
// Ours are recognised by their exact name (".<name>.<UUID>.tmp", upper-case UUID) and removed once
// they are old enough that no save can still be writing them; a link is never followed.
void removeStaleTemporaries(const QString &dir, const QString &fileName)
{
    constexpr qint64 kStaleAfterSeconds = 600;
    const QString prefix = u"."_s + fileName + u"."_s;
    const QStringList names = QDir(dir).entryList({prefix + u"*.tmp"_s}, QDir::Files | QDir::Hidden |
                                                                             QDir::System | QDir::NoSymLinks);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : names) {
        // The 4 is the length of ".tmp". For "a.json" the prefix ".a.json." has 8 characters, so a
        // temporary's name of 48 leaves 48 - 8 - 4 = 36, the length of a UUID without braces.
        const QString uuid = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        if (uuid.size() != 36 || QUuid::fromString(uuid).isNull() || uuid != uuid.toUpper())
            continue;
        const QByteArray native = QFile::encodeName(dir + u'/' + name);
        struct stat info
        {
        };
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // Age is counted from the last modification, so a temporary that is still being written to
        // keeps looking fresh.
        if (now - qint64(info.st_mtime) < kStaleAfterSeconds)
            continue;
        ::unlink(native.constData());
    }
}

} // namespace

// An empty result means success, and a string is the reason for failure. When `path` is itself a
// link, the final rename replaces the link and leaves the file it led to as it was.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data, WriteOptions options)
{
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    const QByteArray name = QFile::encodeName(target.fileName());
    const QByteArray tempName = QFile::encodeName(
        u".%1.%2.tmp"_s.arg(target.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));

    // Every step below is relative to this descriptor: the folder written in is the one opened here.
    const int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.folderMayBeLink ? 0 : O_NOFOLLOW);
    const int dirFd = ::open(QFile::encodeName(dir).constData(), dirFlags);
    if (dirFd < 0) {
        // With O_DIRECTORY and O_NOFOLLOW together, a link can be reported as ENOTDIR instead of
        // ELOOP.
        if (errno == ELOOP || (errno == ENOTDIR && !options.folderMayBeLink))
            return u"refusing to write in %1: it is a link, not a folder"_s.arg(dir);
        return u"cannot open the folder %1: %2"_s.arg(dir, posixio::errnoText(errno));
    }

    int mode = options.mode;
    struct stat existing
    {
    };
    // The existing file's permission bits win over `options.mode`, since the rename puts a new
    // inode in place and would otherwise lose them.
    if (::fstatat(dirFd, name.constData(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
        mode = int(existing.st_mode & 07777);

    // Held until the rename: a sweep removes only temporaries nobody holds, so the file takes its
    // temporary's name only once it is locked. A sweep in between (another write of the same file,
    // a step's) would take it otherwise.
    const QByteArray pendingName = tempName + ".pending";
    const int fd =
        ::openat(dirFd, pendingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        // errno is saved first because close() and unlinkat() may overwrite it before the message
        // is built.
        const int error = errno;
        ::close(dirFd);
        return u"cannot create a temporary file in %1: %2"_s.arg(dir, posixio::errnoText(error));
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (::renameat(dirFd, pendingName.constData(), dirFd, tempName.constData()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dirFd, pendingName.constData(), 0);
        ::close(dirFd);
        return u"cannot create a temporary file in %1: %2"_s.arg(dir, posixio::errnoText(error));
    }
    // The umask may have narrowed the mode; the file should match what was asked for.
    ::fchmod(fd, mode_t(mode));
    // The data is flushed before the rename; otherwise a power loss could leave the target's name
    // on a file with missing content.
    if (!posixio::writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dirFd, tempName.constData(), 0);
        ::close(dirFd);
        return u"cannot write %1: %2"_s.arg(target.absoluteFilePath(), posixio::errnoText(error));
    }
    // The rename swaps the name in one step, so a reader opening the target gets the old file or
    // the new one whole. The fsync() of the folder afterwards makes the new name itself durable.
    if (::renameat(dirFd, tempName.constData(), dirFd, name.constData()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlinkat(dirFd, tempName.constData(), 0);
        ::close(dirFd);
        return u"cannot replace %1: %2"_s.arg(target.absoluteFilePath(), posixio::errnoText(error));
    }
    ::close(fd);
    ::fsync(dirFd);
    ::close(dirFd);
    // Runs only after a successful save, when this call's own temporary already bears the target's
    // name.
    removeStaleTemporaries(dir, target.fileName());
    return std::nullopt;
}

std::optional<QString> moveAsideUnreadable(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString aside = u"%1.unreadable-%2"_s.arg(path, stamp);
    // The stamp has a resolution of one second, so a second move within the same second gets "-2",
    // the next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = u"%1.unreadable-%2-%3"_s.arg(path, stamp).arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return std::nullopt;
    return aside;
}

bool writeNewPrivateFile(const QString &path, const QByteArray &data)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the open fail when the name is taken. Returning at once matters here: the
    // unlink below must only remove a file this call created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    bool ok = true;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, or the loop would never advance.
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    // close() stands first so that it runs even after a failed write, and its own error also makes
    // the file count as not written.
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

std::optional<QString> createPrivateFile(const QString &dir, const QString &prefix, const QString &suffix,
                                         const QByteArray &data)
{
    // Only a name collision is retried, each time with a new UUID; other errors, such as a missing
    // folder, end the call at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path =
            u"%1/%2%3%4"_s.arg(dir, prefix, QUuid::createUuid().toString(QUuid::WithoutBraces), suffix);
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool ok = posixio::writeAll(fd, data);
        ::close(fd);
        if (!ok) {
            ::unlink(native.constData());
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

bool isNonEmptyFile(const QString &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_size > 0;
}

bool isFolderFile(const QString &path, const QString &folder)
{
    struct stat st
    {
    };
    // With lstat() a link fails the regular-file test even when it leads to a regular file.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    // Both sides are canonicalised, so reaching the folder through a link still matches, while a
    // file in a subfolder does not.
    return canonicalFolderPath(QFileInfo(path).absolutePath()) == canonicalFolderPath(folder);
}

} // namespace lumvarde::support::paths
