/*
 * Watches one folder through inotify and passes each newly arrived video to a callback once it has
 * stopped changing and no other process is seen holding it open. start() sets up the watch and
 * runs a first scan; later events lead to another scan, or to a new start() when the folder itself
 * is affected. A scan lists the folder on a worker, leaves out files already handed over or still
 * settling, and starts one settling coroutine for each of the rest. A folder that cannot be
 * reached is tried again on a timer, on mount changes and when the application becomes active. The
 * coroutines are not cancelled: after an await they check that the object still exists, and before
 * acting on a folder that the status still names it.
 */
#include "projects/FolderWatcher.h"

#include "execution/Run.h"
#include "support/Detach.h"

#include "preferences/Settings.h"
#include "project/SandboxGrantStore.h"
#include "projects/ImportService.h"
#include "support/AppInfo.h"
#include "support/CrashReporter.h"
#include "support/Property.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::projects {

namespace {

using project::SandboxAccessMode;
using project::SandboxScope::access;
using project::SandboxScope::backgroundResolution;
using project::SandboxScope::makeBookmark;
using project::SandboxScope::resolveBookmark;

// Changes of the folder's entries, and of the folder itself (removed, renamed, its filesystem
// unmounted; the last two always come).
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Sorts events already read and is not the mask given to inotify_add_watch. One of these bits
// makes folderChanged() call start(), since the watch may no longer belong to the path.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// stat follows symbolic links, so a link to a folder counts; any failure counts as no folder.
bool isDirectory(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A precise timer: a coarse one may fire a little early, and a file must hold still for the
// whole interval.
QCoro::Task<> sleepSeconds(double seconds)
{
    // Zero or less returns without waiting for the event loop.
    if (seconds <= 0)
        co_return;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // Fractions of a millisecond are cut off: 0.0015 s becomes 1 ms.
    timer.start(std::chrono::milliseconds(qint64(seconds * 1000)));
    co_await timer;
}

// One thread, so walks through /proc run one after another however many files are settling.
class OpenFileWorker
{
public:
    OpenFileWorker()
    {
        pool.setMaxThreadCount(1);
        pool.setObjectName(support::bundleIdentifier() + u".folderwatch.openfiles"_s);
    }
    QThreadPool pool;
};
Q_GLOBAL_STATIC(OpenFileWorker, openFileWorker)

// The O_PATH flag of an open descriptor, from /proc/<pid>/fdinfo/<fd>: such an opening only
// names the file, it does not read or write it.
bool isPathOnlyOpening(const QByteArray &process, const char *fd)
{
    QFile info(QString::fromLatin1("/proc/" + process + "/fdinfo/" + fd));
    // An unreadable entry counts as a real opening, which makes the caller wait longer rather than
    // hand over too early.
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = info.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        // The kernel prints the flags in octal, hence base 8; mid(6) skips the six characters of
        // "flags:".
        const qulonglong flags = line.mid(6).trimmed().toULongLong(&ok, 8);
        return ok && (flags & O_PATH) != 0;
    }
    return false;
}

} // namespace

// An empty sleep or probe is replaced by the real one. Nothing is watched until start() is called.
FolderWatcher::FolderWatcher(preferences::Settings *settings, SandboxAccessMode mode, Sleep sleep,
                             OpenProbe isOpenElsewhere, QObject *parent)
    : QObject(parent), m_settings(settings), m_mode(mode),
      m_sleep(sleep ? std::move(sleep) : Sleep(sleepSeconds)),
      m_isOpenElsewhere(isOpenElsewhere ? std::move(isOpenElsewhere) : openFileProbe(mode))
{
}

FolderWatcher::~FolderWatcher()
{
    teardown();
    // teardown() leaves this descriptor open because the mount observation has to outlast restarts
    // of the watch.
    if (m_mountTable >= 0)
        ::close(m_mountTable);
}

void FolderWatcher::setStatus(const Status &status)
{
    if (support::assignIfChanged(m_status, status))
        Q_EMIT statusChanged();
}

// Everything is stored before start(), which reads the folder back from the settings. The bookmark
// is written even when none could be made: resolvedFolder() prefers a bookmark to the path, so the
// previous folder's would otherwise win.
void FolderWatcher::choose(const QString &folder)
{
    if (!m_settings)
        return;
    const QString path = QDir::cleanPath(folder);
    m_settings->watchFolder()->setWatchFolderPath(path);
    m_settings->watchFolder()->setWatchFolderBookmark(makeBookmark(path, m_mode));
    m_settings->watchFolder()->setWatchFolderEnabled(true);
    m_settings->watchFolder()->setWatchFolderEnabledSince(QDateTime::currentDateTimeUtc());
    start();
}

// Moves the threshold to now, so files that came in while watching was off are not handed over.
// False means that no folder has been chosen yet.
bool FolderWatcher::turnOn()
{
    if (!m_settings || m_settings->watchFolder()->watchFolderPath().isEmpty())
        return false;
    m_settings->watchFolder()->setWatchFolderEnabled(true);
    m_settings->watchFolder()->setWatchFolderEnabledSince(QDateTime::currentDateTimeUtc());
    start();
    return true;
}

// Coroutines under way find the changed status at their next check and stop; a callback that is
// already running is not interrupted.
void FolderWatcher::turnOff()
{
    if (m_settings)
        m_settings->watchFolder()->setWatchFolderEnabled(false);
    teardown();
    setStatus(Status::off());
}

void FolderWatcher::start()
{
    teardown();
    // Files handed over earlier become candidates again after a restart, unless m_alreadyCut names
    // them. m_settling is kept, because its coroutines may still be running and remove their own
    // marks.
    m_handedOver.clear();
    setStatus(Status::off());
    observeSystemEventsOnce();
    if (!m_settings || !m_settings->watchFolder()->watchFolderEnabled())
        return;
    const auto resolved = resolvedFolder();
    if (!resolved)
        return;
    const QString folder = *resolved;
    // Only a missing time is filled in. A stored one stays, so files that arrived after it while
    // nothing was watching are still found.
    if (!m_settings->watchFolder()->watchFolderEnabledSince())
        m_settings->watchFolder()->setWatchFolderEnabledSince(QDateTime::currentDateTimeUtc());

    project::AccessToken token = access(folder, m_mode);
    int events = -1;
    // A null token is no refusal; only a token that reports a failed start is.
    bool reachable = !(token && token->didFailToStart()) && isDirectory(folder);
    if (reachable) {
        // Non-blocking, because folderChanged() reads until the queue is empty and would otherwise
        // hang on the last read.
        events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        reachable = events >= 0 &&
                    ::inotify_add_watch(events, QFile::encodeName(folder).constData(),
                                        kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) >= 0;
    }
    // The descriptor may be open here, when only adding the watch failed, so it is closed before
    // giving up.
    if (!reachable) {
        if (events >= 0)
            ::close(events);
        if (token)
            token->release();
        markUnreachable(folder);
        return;
    }
    // Done only once the watch stands, so that a folder that cannot be reached does not replace
    // the stored one.
    rememberIfMoved(folder);

    m_inotify = events;
    m_events = new QSocketNotifier(events, QSocketNotifier::Read, this);
    connect(m_events, &QSocketNotifier::activated, this, &FolderWatcher::folderChanged);
    m_access = std::move(token);
    // Must precede scan(), which returns unless the status is watching. The watch is already in
    // place, so a file that arrives during the listing raises an event of its own.
    setStatus(Status::watching(folder));
    scan();
}

// Can be called in any state, as each part is checked and then cleared. The notifier goes before
// its descriptor is closed, so that Qt does not watch a closed or reused number.
void FolderWatcher::teardown()
{
    if (m_events) {
        delete m_events;
        m_events = nullptr;
    }
    if (m_inotify >= 0) {
        ::close(m_inotify);
        m_inotify = -1;
    }
    if (m_access) {
        m_access->release();
        m_access.reset();
    }
}

// A folder that is still there is left alone, since a restart would clear m_handedOver. When
// watching is off nothing happens, so a mount or an activation cannot turn it on.
void FolderWatcher::refresh()
{
    switch (m_status.kind) {
    case StatusKind::watching:
        if (!isDirectory(m_status.folder))
            start();
        break;
    case StatusKind::unreachable:
        start();
        break;
    case StatusKind::off:
        break;
    }
}

// The bookmark comes first because it can lead to a folder that was moved. If it leads to the
// trash or nowhere, the stored path is used.
std::optional<QString> FolderWatcher::resolvedFolder()
{
    if (!m_settings)
        return std::nullopt;
    if (const auto bookmark = m_settings->watchFolder()->watchFolderBookmark()) {
        const auto resolved = resolveBookmark(*bookmark, m_mode, backgroundResolution());
        if (resolved && !resolved->path.isEmpty() && !isInTrash(resolved->path)) {
            // Kept until rememberIfMoved() renews the bookmark, which happens only after the
            // folder proved reachable.
            if (resolved->stale)
                m_bookmarkIsStale = true;
            return QDir::cleanPath(resolved->path);
        }
    }
    const QString path = m_settings->watchFolder()->watchFolderPath();
    if (!path.isEmpty())
        return QDir::cleanPath(path);
    return std::nullopt;
}

// Writes the settings only when the path differs or the bookmark is stale. If no new bookmark can
// be made, the old one stays.
void FolderWatcher::rememberIfMoved(const QString &folder)
{
    if (!m_settings)
        return;
    const bool samePath =
        project::SandboxGrantStore::standardize(folder) ==
        project::SandboxGrantStore::standardize(m_settings->watchFolder()->watchFolderPath());
    if (samePath && !m_bookmarkIsStale)
        return;
    m_bookmarkIsStale = false;
    m_settings->watchFolder()->setWatchFolderPath(folder);
    if (const auto bookmark = makeBookmark(folder, m_mode))
        m_settings->watchFolder()->setWatchFolderBookmark(bookmark);
}

void FolderWatcher::folderChanged()
{
    if (m_status.kind != StatusKind::watching || !m_events)
        return;
    uint32_t pending = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Reads until nothing is left and merges all masks, so a burst of events gives one scan.
        // Event names are not used: the scan lists the whole folder, so an overflowed queue loses
        // no file.
        const ssize_t length = ::read(m_inotify, buffer, sizeof(buffer));
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            pending |= event->mask;
            // Records vary in length: the 16-byte header with a len of 16 moves the offset by 32.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // A folder that went without an event of its own shows when the listing fails.
    if ((pending & kFolderEvents) == 0)
        scan();
    else
        start();
}

void FolderWatcher::scan()
{
    if (m_status.kind != StatusKind::watching)
        return;
    // One scan loop runs at a time; a request made meanwhile is left to again() in
    // scanWhileAsked().
    if (!m_scans.enter())
        return;
    support::detach(scanWhileAsked());
}

QCoro::Task<> FolderWatcher::scanWhileAsked()
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    do {
        QCoro::Task<> scanning = scanOnce();
        co_await std::move(scanning);
        // When the object is gone no member may be touched, not even m_scans.
        if (!self.still())
            co_return;
    } while (m_scans.again() && m_status.kind == StatusKind::watching);
    m_scans.leave();
}

QCoro::Task<> FolderWatcher::scanOnce()
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    const QString folder = m_status.folder;
    // Read here and passed by value, so the worker thread does not touch the settings.
    const std::optional<QDateTime> since =
        m_settings ? m_settings->watchFolder()->watchFolderEnabledSince() : std::nullopt;

    // The path is paired with the file number, so a replacement counts as new: a set that holds
    // (a, 10) does not contain (a, 12).
    struct Present
    {
        QString video;
        HandedOver file;
        bool arrived = false;
    };
    const QFuture<std::optional<QList<Present>>> listing =
        m_worker.run([folder, since]() -> std::optional<QList<Present>> {
            support::CrashReporter::prepareThread();
            const auto videos = topLevelVideos(folder);
            if (!videos)
                return std::nullopt;
            QList<Present> present;
            for (const QString &video : *videos) {
                const auto print = fingerprint(video);
                // The file vanished between the listing and this look.
                if (!print)
                    continue;
                present.append({video, {video, print->fileNumber}, since && arrived(video, *since)});
            }
            return present;
        });
    const std::optional<QList<Present>> present = co_await listing;
    // The status includes the folder, so a listing of a folder no longer watched is dropped before
    // it can change m_handedOver.
    if (!self.still() || m_status != Status::watching(folder))
        co_return;
    // No list means the folder could not be opened; an empty folder gives an empty list and goes
    // on.
    if (!present) {
        teardown();
        markUnreachable(folder);
        co_return;
    }

    QSet<HandedOver> presentFiles;
    for (const Present &entry : *present)
        presentFiles.insert(entry.file);
    // Files that left the folder, or were replaced under the same name, are forgotten.
    m_handedOver.intersect(presentFiles);

    if (!since)
        co_return; // no threshold: nothing has arrived
    QList<Present> candidates;
    for (const Present &entry : *present) {
        if (m_settling.contains(entry.video) || m_handedOver.contains(entry.file) || !entry.arrived)
            continue;
        candidates.append(entry);
    }
    if (candidates.isEmpty())
        co_return;

    QSet<QString> cut;
    if (m_alreadyCut) {
        QStringList asked;
        for (const Present &candidate : std::as_const(candidates))
            asked.append(candidate.video);
        // Nobody else starts settling these while the answer comes: listings run one at a time.
        const AlreadyCutCallback alreadyCut = m_alreadyCut;
        // A local copy of the callback stays valid while the coroutine waits, even if the member
        // is replaced.
        QCoro::Task<QSet<QString>> asking = alreadyCut(asked);
        cut = co_await std::move(asking);
        if (!self.still() || m_status != Status::watching(folder))
            co_return;
    }
    for (const Present &candidate : std::as_const(candidates)) {
        if (cut.contains(candidate.video)) {
            // Marked as handed over so that later scans do not ask about it again.
            m_handedOver.insert(candidate.file);
            continue;
        }
        // Marked before the coroutine starts, because the coroutine removes the mark itself; the
        // other order could leave it behind for good.
        m_settling.insert(candidate.video);
        support::detach(settleAndHandOver(candidate.video, folder));
    }
}

// Video and folder are taken by value because the coroutine outlives the loop that started it.
QCoro::Task<> FolderWatcher::settleAndHandOver(QString video, QString folder)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    QCoro::Task<std::optional<Fingerprint>> settling = holdsStill(video, folder);
    const auto settled = co_await std::move(settling);
    if (!self.still())
        co_return;
    if (settled) {
        // Uses the file number from the last look, which can differ from the scan's if the file
        // was replaced while settling.
        m_handedOver.insert({video, settled->fileNumber});
        if (m_onFound) {
            const FoundCallback onFound = m_onFound;
            QStringList videos;
            videos.append(video);
            QCoro::Task<> handingOver = onFound(videos);
            co_await std::move(handingOver);
            if (!self.still())
                co_return;
        }
    }
    // Removed on both outcomes, so a later scan can take up a file that did not settle.
    m_settling.remove(video);
}

// Compares fingerprints taken one interval apart and returns the last one when nothing changed,
// the file has content and nobody else has it open. None means that the file went away or the
// folder is no longer watched.
QCoro::Task<std::optional<FolderWatcher::Fingerprint>> FolderWatcher::holdsStill(QString file, QString folder)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    const auto look = [this, file] { return m_worker.run([file] { return fingerprint(file); }); };
    const QFuture<std::optional<Fingerprint>> first = look();
    auto last = co_await first;
    if (!self.still() || !last)
        co_return std::nullopt;
    const double settle = m_settleSeconds;
    double interval = settle;
    // With a settle time of 2 s, a file that stays open elsewhere is looked at after 2, 4, 8 s and
    // so on up to kLongestLookSeconds; a change sets the wait back to 2 s.
    const auto slowDown = [&interval] { interval = std::min(interval * 2, kLongestLookSeconds); };
    for (;;) {
        const Sleep sleep = m_sleep;
        QCoro::Task<> waiting = sleep(interval);
        co_await std::move(waiting);
        if (!self.still() || m_status != Status::watching(folder))
            co_return std::nullopt;
        const QFuture<std::optional<Fingerprint>> looking = look();
        const auto now = co_await looking;
        if (!self.still() || !now)
            co_return std::nullopt;
        if (*now != *last) {
            last = now;
            interval = settle;
            continue;
        }
        // An unchanged empty file may have been created ahead of its content, so it is never
        // reported as settled.
        if (now->size == 0) {
            slowDown();
            continue;
        }
        // The probe comes last because it is the costly step: the default one walks the
        // descriptors of other processes.
        const OpenProbe probe = m_isOpenElsewhere;
        QCoro::Task<bool> probing = probe(file);
        const bool openElsewhere = co_await std::move(probing);
        if (!self.still())
            co_return std::nullopt;
        if (openElsewhere) {
            slowDown();
            continue;
        }
        // The status may have changed during the probe, so the folder is checked once more.
        if (m_status == Status::watching(folder))
            co_return now;
        co_return std::nullopt;
    }
}

void FolderWatcher::markUnreachable(const QString &folder)
{
    setStatus(Status::unreachable(folder));
    // The retry loop calls start(), which can end up here again; the flag keeps that from starting
    // a second loop.
    if (m_retryRunning)
        return;
    m_retryRunning = true;
    support::detach(retryWhileUnreachable());
}

QCoro::Task<> FolderWatcher::retryWhileUnreachable()
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    for (;;) {
        const Sleep sleep = m_sleep;
        QCoro::Task<> waiting = sleep(kRetrySeconds);
        co_await std::move(waiting);
        if (!self.still() || m_status.kind != StatusKind::unreachable)
            break;
        const auto folder = resolvedFolder();
        // Looking first avoids a start() that would send listeners through off and back to
        // unreachable on every try.
        if (folder && isDirectory(*folder))
            start();
    }
    // Lets the next unreachable spell start a loop of its own.
    if (self.still())
        m_retryRunning = false;
}

// Each start() calls this, but the connections are made once and last as long as the object. If
// the mount table cannot be opened, the timer and activation still bring retries.
void FolderWatcher::observeSystemEventsOnce()
{
    if (m_observing)
        return;
    m_observing = true;
    // The kernel marks the mount table with an exceptional condition whenever a filesystem is
    // mounted or unmounted.
    m_mountTable = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountTable >= 0) {
        m_mountChanges = new QSocketNotifier(m_mountTable, QSocketNotifier::Exception, this);
        connect(m_mountChanges, &QSocketNotifier::activated, this, &FolderWatcher::refresh);
    }
    // The cast gives null in a program without a GUI application, which then has no activation
    // signal.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_activation = connect(application, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState state) {
                                   if (state == Qt::ApplicationActive)
                                       refresh();
                               });
    }
}

std::optional<FolderWatcher::Fingerprint> FolderWatcher::fingerprint(const QString &file)
{
    struct stat info
    {
    };
    // lstat describes a link itself and not its target, in line with the listing, which accepts
    // regular files only.
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0)
        return std::nullopt;
    // The time is joined into nanoseconds: 1 s and 500000000 ns give 1500000000, so two writes
    // within one second can still differ.
    return Fingerprint{std::uint64_t(info.st_size),
                       qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                       std::uint64_t(info.st_ino)};
}

// None means the folder cannot be opened, which the scan treats as unreachable; a folder without
// videos gives an empty list.
std::optional<QStringList> FolderWatcher::topLevelVideos(const QString &folder)
{
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(directory)) {
        // Skips hidden files along with "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        struct stat info
        {
        };
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (ImportService::isMovie(name))
            names.append(name);
    }
    ::closedir(directory);

    // Without a language (the C locale of a service or a test run) a collator compares plain code
    // points and ignores the numeric mode; English gives the order a file browser shows.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Puts "clip 2" before "clip 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    QStringList videos;
    videos.reserve(names.size());
    // Avoids a double slash when the folder is the root.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const QString &name : names)
        videos.append(prefix + name);
    return videos;
}

bool FolderWatcher::arrived(const QString &file, const QDateTime &since)
{
    // There is no "date added" here; a file's status-change time is set when it is made, written
    // or moved into the folder, and never by reading it.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return false;
    // Both sides are whole seconds: with a threshold of 100.9 s, a file changed at 100.2 s still
    // counts as arrived.
    const qint64 threshold = since.toSecsSinceEpoch();
    return qint64(info.st_ctim.tv_sec) >= threshold;
}

bool FolderWatcher::isInTrash(const QString &path)
{
    const QStringList components = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        // Compares whole path components; the prefix form also matches names such as
        // ".Trash-1000".
        if (component == u".Trash"_s || component == u".Trashes"_s || component.startsWith(u".Trash-"_s))
            return true;
    }
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s;
    const QString cleaned = QDir::cleanPath(path);
    // The added slash keeps a sibling such as "TrashBin" from matching.
    return cleaned == home || cleaned.startsWith(home + u'/');
}

// Compares device and inode, so an opening through another path or a hard link is found too. Where
// /proc or the file cannot be read, the answer is false.
bool FolderWatcher::isOpenByAnotherProcess(const QString &file)
{
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &target) != 0)
        return false;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return false;
    bool open = false;
    while (!open) {
        const dirent *process = ::readdir(processes);
        if (!process)
            break;
        const QByteArray pid(process->d_name);
        // Only all-digit names in /proc are processes; this process is left out so that its own
        // openings do not delay the handover.
        if (pid.isEmpty() ||
            !std::all_of(pid.cbegin(), pid.cend(), [](char c) { return c >= '0' && c <= '9'; }) ||
            pid == self)
            continue;
        DIR *descriptors = ::opendir(("/proc/" + pid + "/fd").constData());
        if (!descriptors)
            continue; // gone, or another user's
        while (const dirent *descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.')
                continue;
            struct stat opened
            {
            };
            // Flags of 0 follow the descriptor's link, so this describes the opened file and not
            // the link.
            if (::fstatat(::dirfd(descriptors), descriptor->d_name, &opened, 0) != 0)
                continue;
            if (opened.st_dev == target.st_dev && opened.st_ino == target.st_ino &&
                !isPathOnlyOpening(pid, descriptor->d_name)) {
                // Ends the outer loop as well, through its condition, and both directories are
                // still closed.
                open = true;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return open;
}

FolderWatcher::OpenProbe FolderWatcher::openFileProbe(SandboxAccessMode)
{
    // Listing other processes needs no grant here, so both modes use the same probe.
    return [](QString file) -> QCoro::Task<bool> {
        // Runs on its own pool, so a long walk does not hold up the listings and looks on
        // m_worker. The lambda captures only the file, so the job does not depend on the watcher's
        // lifetime.
        const QFuture<bool> answer = QtConcurrent::run(&openFileWorker()->pool, [file] {
            support::CrashReporter::prepareThread();
            return isOpenByAnotherProcess(file);
        });
        const bool open = co_await answer;
        co_return open;
    };
}

} // namespace lumvarde::projects

#include "moc_FolderWatcher.cpp"
