#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

// What a received project folder may hold under a name the app reads: shapes that a plain read
// would wait on for ever, grow without end from, swallow whole, or follow out of the folder.
namespace lumvarde::test::planted {

enum class Plant {
    pipe,          // a FIFO nobody writes to
    endlessDevice, // a link to /dev/zero
    hugeFile,      // a sparse file of 300 MB
    linkOut,       // a link to a file outside the folder
};

inline const QList<std::pair<Plant, const char *>> &plants()
{
    static const QList<std::pair<Plant, const char *>> all{{Plant::pipe, "pipe"},
                                                           {Plant::endlessDevice, "link to /dev/zero"},
                                                           {Plant::hugeFile, "300 MB"},
                                                           {Plant::linkOut, "link out"}};
    return all;
}

// Whether no reader can take the plant's bytes as the file's (a link out can be read).
inline bool isUnreadable(Plant plant)
{
    return plant != Plant::linkOut;
}

// Puts `plant` at `path` in place of what is there. A link out leads to `outside`, which is given
// the bytes and the modification time the name held (or `{}` when it held none), as an archive
// keeps them, so only where they come from differs. Returns false when the plant could not be made.
inline bool plant(const QString &path, Plant plant, const QString &outside)
{
    QByteArray before = "{}";
    QDateTime modified;
    if (QFile existing(path); existing.open(QIODevice::ReadOnly)) {
        before = existing.readAll();
        modified = existing.fileTime(QFileDevice::FileModificationTime);
    }
    QFile::remove(path);
    const QByteArray native = QFile::encodeName(path);
    switch (plant) {
    case Plant::pipe:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Plant::endlessDevice:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Plant::hugeFile: {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool sized = ::ftruncate(fd, 300 * 1024 * 1024) == 0;
        ::close(fd);
        return sized;
    }
    case Plant::linkOut: {
        QFile copy(outside);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(before) != before.size() || !copy.flush())
            return false;
        if (modified.isValid() && !copy.setFileTime(modified, QFileDevice::FileModificationTime))
            return false;
        copy.close();
        return QFile::link(outside, path);
    }
    }
    return false;
}

// The longest time the GUI thread went without running its event loop while it was watched.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    [[nodiscard]] qint64 longest() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The process's resident memory in bytes, from /proc; 0 when it cannot be read.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Starts the peak of resident memory afresh at what is resident now.
inline bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The most resident memory the process held since it started or since resetPeakResident(), from
// /proc; 0 when it cannot be read.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace lumvarde::test::planted
