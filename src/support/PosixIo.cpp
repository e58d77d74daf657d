/*
 * Turns errno values into readable text and writes whole buffers to a descriptor.
 */
#include "support/PosixIo.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumvarde::support::posixio {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take fewer bytes than offered: if 60 of 100 go out, the next round offers
        // 40.
        p += n;
        left -= n;
    }
    return true;
}

} // namespace lumvarde::support::posixio
