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

QStringList removeStale(const QString &folder)
{
    QStringList removed;
    const QDir dir(folder);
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

} // namespace lumvarde::support::workfolders
