/*
 * Turns the project-file reader's outcome into bytes, an error number or a refusal text, and error
 * numbers into words.
 */
#include "support/FileBytes.h"

#include "support/ProjectFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumvarde::support {

bool FileBytes::isMissing() const
{
    // A refused pipe or oversized file has bytes empty too, so the error number decides.
    return !bytes && error == ENOENT;
}

QString FileBytes::errorText() const
{
    // Qualified because this member's own name hides the free function.
    return refusal.isEmpty() ? lumvarde::support::errorText(error) : refusal;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileBytes readFileBytes(const QString &path)
{
    projectfile::Read read = projectfile::read(path, projectfile::document);
    FileBytes result{std::move(read.bytes), read.error, {}};
    if (read.refusal != projectfile::Refusal::none)
        result.refusal = read.reason();
    return result;
}

int lstatError(const QString &path, bool *isSymlink)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno;
    // Written only on success; after a failure the caller's flag keeps its old value.
    if (isSymlink)
        *isSymlink = S_ISLNK(st.st_mode);
    return 0;
}

} // namespace lumvarde::support
