/*
 * Reads whole files into memory and inspects paths, handing errno back to the caller as a value. A
 * read gives either bytes with error 0 or no bytes with the error that stopped it.
 */
#include "guards/FileBytes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumvarde::guards {

bool FileBytes::isMissing() const
{
    // An empty file is not missing, as it has bytes of length 0; nor is one that exists but may
    // not be opened.
    return !bytes && error == ENOENT;
}

QString FileBytes::errorText() const
{
    return guards::errorText(error);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileBytes readFileBytes(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, errno};
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return {std::nullopt, error};
        }
        if (n == 0)
            break;
        data.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return {data, 0};
}

int lstatError(const QString &path, bool *isSymlink)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a dangling link still gives 0. On an error `isSymlink` is
    // left unwritten.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno;
    if (isSymlink)
        *isSymlink = S_ISLNK(st.st_mode);
    return 0;
}

} // namespace lumvarde::guards
