/*
 * Lists a folder through POSIX `opendir` and `readdir`, converting names between Qt strings and
 * the system's file-name encoding; hidden files are included.
 */
#include "publish/FolderEntries.h"

#include <QFile>

#include <dirent.h>

namespace lumvarde::publish {

std::optional<QStringList> folderEntries(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        // Copied at once, because the next `readdir` may overwrite the entry.
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace lumvarde::publish
