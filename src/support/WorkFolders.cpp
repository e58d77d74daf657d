#include "WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumvarde::support::workfolders {

bool isWorkFolderName(const QString &name)
{
    // The random part is what Python's tempfile.mkdtemp draws from.
    static const QRegularExpression shape(QStringLiteral("^\\..+\\.[a-z0-9_]{8}$"));
    return shape.match(name).hasMatch();
}

bool isTemporaryFileName(const QString &name)
{
    // ".<name>.<8 of tempfile's characters>.tmp" from the engine, ".<name>.<UUID>.tmp" from the app;
    // ".audio-<8 characters>.tmp" is the decoded sound of older engines, which did not lock it.
    static const QRegularExpression shape(
        QStringLiteral("^(\\..+\\.([a-z0-9_]{8}|[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})"
                       "|\\.audio-[a-z0-9_]{8})"
                       "\\.tmp$"));
    return shape.match(name).hasMatch();
}

namespace {

// The temporary files of writes that were killed: ours, regular, and with nobody holding their lock
// (a writer holds it from creating the file to the rename).
void removeStaleTemporaryFiles(const QDir &dir, const QString &prefix, QStringList &removed)
{
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!isTemporaryFileName(name) || !name.startsWith(prefix))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        struct stat named
        {
        };
        // The name must still be the file that was opened and locked when it is removed.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && ::unlink(path.constData()) == 0)
            removed.append(name);
        ::close(fd);
    }
}

} // namespace

QStringList removeStale(const QString &folder)
{
    QStringList removed;
    const QDir dir(folder);
    removeStaleTemporaryFiles(dir, QString(), removed);
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!isWorkFolderName(name))
            continue;
        const QString path = dir.filePath(name);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // A lock we cannot take belongs to a step that still runs.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            QDir(path).removeRecursively())
            removed.append(name);
        ::close(fd);
    }
    return removed;
}

QStringList removeStaleTemporariesOf(const QString &folder, const QString &fileName)
{
    QStringList removed;
    removeStaleTemporaryFiles(QDir(folder), u'.' + fileName + u'.', removed);
    return removed;
}

} // namespace lumvarde::support::workfolders
