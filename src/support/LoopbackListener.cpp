#include "LoopbackListener.h"

#include <QByteArray>
#include <QFile>

#include <optional>

#include <unistd.h>

namespace lumvarde::support::loopbacklistener {

namespace {

// TCP_LISTEN in the kernel's state numbering.
constexpr QByteArrayView listenState = "0A";

// The address of a table line as bytes in network order. The kernel prints each 32-bit word of
// the address as the number it is in this machine's byte order (8 hex digits for IPv4, 32 for IPv6).
std::optional<QByteArray> addressBytes(QByteArrayView hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = quint32(hex.sliced(at, 8).toUInt(&ok, 16));
        if (!ok)
            return std::nullopt;
        bytes.append(reinterpret_cast<const char *>(&word), sizeof word);
    }
    return bytes;
}

// Whether a connection to a loopback address reaches a socket bound to `address`: a loopback or
// wildcard address, IPv4, IPv6 or IPv4 on a dual-stack socket.
bool reachedFromLoopback(QByteArrayView hex)
{
    const std::optional<QByteArray> address = addressBytes(hex);
    if (!address)
        return false;
    const auto isIPv4Loopback = [](QByteArrayView four) {
        return four == QByteArrayView("\0\0\0\0", 4) || four[0] == char(127);
    };
    if (address->size() == 4)
        return isIPv4Loopback(*address);
    const QByteArrayView prefix = QByteArrayView(*address).first(12);
    const QByteArrayView last = QByteArrayView(*address).sliced(12);
    if (prefix == QByteArrayView("\0\0\0\0\0\0\0\0\0\0\0\0", 12))
        return last == QByteArrayView("\0\0\0\0", 4) || last == QByteArrayView("\0\0\0\1", 4);
    if (prefix == QByteArrayView("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12))
        return isIPv4Loopback(last);
    return false;
}

QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            fields.append(line.sliced(start, at - start));
    }
    return fields;
}

} // namespace

Owner ownerIn(const QList<QByteArrayView> &tables, quint16 port, uid_t self)
{
    Owner owner = Owner::nobody;
    for (const QByteArrayView table : tables) {
        qsizetype start = 0;
        while (start < table.size()) {
            qsizetype end = table.indexOf('\n', start);
            if (end < 0)
                end = table.size();
            const QList<QByteArrayView> fields = fieldsOf(table.sliced(start, end - start));
            start = end + 1;
            // sl, local_address, rem_address, st, tx:rx, tr:when, retrnsmt, uid, …
            if (fields.size() < 8 || fields[3] != listenState)
                continue;
            const qsizetype colon = fields[1].lastIndexOf(':');
            if (colon < 0)
                continue;
            bool ok = false;
            const uint listening = fields[1].sliced(colon + 1).toUInt(&ok, 16);
            if (!ok || listening != port || !reachedFromLoopback(fields[1].first(colon)))
                continue;
            const qulonglong uid = fields[7].toULongLong(&ok, 10);
            if (!ok)
                continue;
            if (uid != qulonglong(self))
                return Owner::anotherUser;
            owner = Owner::thisUser;
        }
    }
    return owner;
}

Owner owner(quint16 port)
{
    QList<QByteArray> texts;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        // Kernel tables: reading them never waits on a disk or another process.
        texts.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return ownerIn({texts[0], texts[1]}, port, ::geteuid());
}

} // namespace lumvarde::support::loopbacklistener
