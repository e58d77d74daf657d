#include "project/VolumeIdentity.h"

#include "support/IoProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project::VolumeIdentity {

namespace {

// One line of the mount table, as far as the lookups need it.
struct Mount
{
    QByteArray device; // "major:minor"
    QString mountPoint;
    QString source;
    bool sourceIsBlockDevice = false;
    dev_t sourceDevice = 0;
};

// One entry of the filesystem-UUID folder.
struct UuidLink
{
    QString name;
    QString target; // cleaned link target; empty when the entry is no link
    bool isBlockDevice = false;
    dev_t device = 0;
};

// The two tables as read at one moment; `mounts` is none when the mount table cannot be read.
struct Tables
{
    std::optional<QList<Mount>> mounts;
    QList<UuidLink> links;
};

// The mount table writes space, tab, newline and backslash as three octal digits.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool isBlockDevice(const QString &path, dev_t *rdev)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    *rdev = st.st_rdev;
    return true;
}

std::optional<QList<Mount>> readMounts(const QString &mountInfoPath)
{
    support::IoProbe::report(support::IoProbe::Kind::mountTableRead, mountInfoPath);
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Mount> mounts;
    // /proc files report no size; read line by line to the end.
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() < 5)
            continue;
        Mount mount;
        mount.device = fields[2];
        mount.mountPoint = QDir::cleanPath(unescapeMountField(fields[4]));
        const qsizetype separator = fields.indexOf("-", 6);
        if (fields.size() >= 10 && separator >= 0 && separator + 2 < fields.size()) {
            mount.source = unescapeMountField(fields[separator + 2]);
            mount.sourceIsBlockDevice = isBlockDevice(mount.source, &mount.sourceDevice);
        }
        mounts.append(std::move(mount));
    }
    return mounts;
}

QList<UuidLink> readLinks(const QString &byUuidPath)
{
    QList<UuidLink> links;
    const QDir folder(byUuidPath);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        UuidLink link;
        link.name = entry.fileName();
        if (entry.isSymLink())
            link.target = QDir::cleanPath(entry.symLinkTarget());
        link.isBlockDevice = isBlockDevice(entry.absoluteFilePath(), &link.device);
        links.append(std::move(link));
    }
    return links;
}

Tables readTables(const SystemTables &tables, bool withLinks)
{
    Tables read;
    read.mounts = readMounts(tables.mountInfo);
    if (withLinks)
        read.links = readLinks(tables.byUuid);
    return read;
}

// The system's own tables, read once and again only after the kernel reports a mount or an
// unmount: a watcher thread polls the mount table for its exceptional condition, and a lookup
// that finds the count of changes moved re-reads both tables on the thread that asks.
class SystemTableCache
{
public:
    SystemTableCache()
    {
        m_table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_table >= 0 && m_wake >= 0)
            m_watcher = std::thread([this] { watch(); });
    }

    ~SystemTableCache()
    {
        if (m_watcher.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
            m_watcher.join();
        }
        if (m_table >= 0)
            ::close(m_table);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    SystemTableCache(const SystemTableCache &) = delete;
    SystemTableCache &operator=(const SystemTableCache &) = delete;

    // Without a watcher nobody would say when the tables change: they are read on every call.
    std::shared_ptr<const Tables> tables()
    {
        const SystemTables system;
        if (!m_watcher.joinable())
            return std::make_shared<const Tables>(readTables(system, true));
        const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
        {
            const std::lock_guard lock(m_mutex);
            if (m_cached && m_cachedGeneration == generation)
                return m_cached;
        }
        auto fresh = std::make_shared<const Tables>(readTables(system, true));
        const std::lock_guard lock(m_mutex);
        // A change reported while the tables were read makes the next call read them again.
        m_cached = fresh;
        m_cachedGeneration = generation;
        return fresh;
    }

private:
    void watch()
    {
        pollfd watched[2] = {{m_table, POLLPRI, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents & (POLLPRI | POLLERR))
                m_generation.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    int m_table = -1;
    int m_wake = -1;
    std::atomic<std::uint64_t> m_generation{1};
    std::mutex m_mutex;
    std::shared_ptr<const Tables> m_cached;
    std::uint64_t m_cachedGeneration = 0;
    std::thread m_watcher;
};

bool isSystemTables(const SystemTables &tables)
{
    const SystemTables system;
    return tables.mountInfo == system.mountInfo && tables.byUuid == system.byUuid;
}

// The system's tables from the cache; tables a caller points elsewhere are read as they are now.
std::shared_ptr<const Tables> tablesFor(const SystemTables &tables, bool withLinks)
{
    if (isSystemTables(tables)) {
        static SystemTableCache cache;
        return cache.tables();
    }
    return std::make_shared<const Tables>(readTables(tables, withLinks));
}

} // namespace

bool isOnAbsentVolume(const QString &path, const SystemTables &tables)
{
    if (!path.startsWith(u'/'))
        return false;
    const QString cleaned = QDir::cleanPath(path);
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(cleaned).constData(), &st) == 0)
        return false;
    for (const QString &rawRoot : tables.mediaRoots) {
        const QString root = QDir::cleanPath(rawRoot);
        if (!cleaned.startsWith(root + u'/'))
            continue;
        const std::shared_ptr<const Tables> read = tablesFor(tables, false);
        if (!read->mounts)
            return true; // cannot tell: keep rather than lose
        QSet<QString> points;
        for (const Mount &mount : std::as_const(*read->mounts))
            points.insert(mount.mountPoint);
        for (QString folder = cleaned; folder.size() >= root.size(); folder = QFileInfo(folder).path()) {
            if (points.contains(folder))
                return false;
            if (folder == root)
                break;
        }
        return true;
    }
    return false;
}

std::optional<QString> volumeUUID(const QString &path, const SystemTables &tables)
{
    struct stat file
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &file) != 0)
        return std::nullopt;

    const std::shared_ptr<const Tables> read = tablesFor(tables, true);
    const QByteArray wanted =
        QByteArray::number(::major(file.st_dev)) + ':' + QByteArray::number(::minor(file.st_dev));
    const Mount *mount = nullptr;
    if (read->mounts) {
        for (const Mount &candidate : std::as_const(*read->mounts)) {
            if (candidate.device == wanted && !candidate.source.isEmpty()) {
                mount = &candidate;
                break;
            }
        }
    }

    for (const UuidLink &link : std::as_const(read->links)) {
        if (mount && !link.target.isEmpty() && link.target == QDir::cleanPath(mount->source))
            return link.name;
        if (!link.isBlockDevice)
            continue;
        // A mount of the block device itself, or one whose source names the same device.
        if (link.device == file.st_dev ||
            (mount && mount->sourceIsBlockDevice && link.device == mount->sourceDevice))
            return link.name;
    }
    return std::nullopt;
}

} // namespace lumvarde::project::VolumeIdentity
