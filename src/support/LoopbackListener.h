#pragma once

#include <QByteArrayView>
#include <QList>

#include <sys/types.h>

namespace lumvarde::support::loopbacklistener {

// Who listens for TCP connections to a loopback address on a port of this computer.
enum class Owner {
    nobody,      // no listening socket that a loopback connection would reach
    thisUser,    // only sockets of this account
    anotherUser, // at least one socket of another account
};

// The owner from the text of /proc/net/tcp and /proc/net/tcp6 (one table each). A listening
// socket counts when it is bound to a loopback address or to every address: a connection to
// 127.0.0.1 or ::1 reaches it. A socket bound to some other address is not counted; a line that
// cannot be read is skipped.
[[nodiscard]] Owner ownerIn(const QList<QByteArrayView> &tables, quint16 port, uid_t self);

// The same from the kernel's tables for this process's account. The tables are kernel memory,
// read without touching a disk; a table that cannot be read counts as having no listener.
[[nodiscard]] Owner owner(quint16 port);

} // namespace lumvarde::support::loopbacklistener
