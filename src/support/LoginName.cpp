/*
 * Looks up the password database entry of the effective user and decodes its name from the local
 * 8-bit encoding.
 */
#include "support/LoginName.h"

#include <QByteArray>

#include <pwd.h>
#include <unistd.h>

namespace lumvarde::support {

QString currentLoginName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it has no fixed size, hence the fallback.
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace lumvarde::support
