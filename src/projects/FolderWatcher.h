#pragma once

#include "project/SandboxScope.h"
#include "support/CoalescedPasses.h"
#include "support/SerialWorker.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace lumvarde {
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::projects {

// The watch folder: one folder whose new videos are handed to the application store once they
// have finished arriving. GUI thread only; one per running application, owned by the store.
//
// The folder is kept in the settings as a path and a bookmark ("settings.watchFolderPath",
// "settings.watchFolderBookmark"); watching is on while "settings.watchFolderEnabled" holds, and
// only files that arrived at or after "settings.watchFolderEnabledSince" (floored to the second)
// count, so the videos already in the folder when watching was turned on are never handed over.
// A file has arrived when its status-change time (set when it is created, written or moved into
// the folder) is at or after that time.
//
// The folder is observed through inotify; every change of its entries lists it again. Only the
// visible regular files directly inside it whose extension names a movie are looked at. A new
// video is handed over once it holds still: its size, modification time and inode are the same
// at two looks 5 seconds apart, it is not empty, and no other process has it open (found through
// /proc, off the GUI thread). Looks at a file that stays empty or open slow down to one a minute.
//
// A folder that is renamed in place is followed (its bookmark finds it by device and inode) and
// its new path is stored. A folder that cannot be opened makes the status `unreachable` and is
// tried again every 5 seconds, on every change of the mount table and whenever the application
// becomes active.
//
// `status` is the watcher's only report: it shows no messages and writes no log lines.
//
// The store installs two callbacks after construction: `alreadyCut` is awaited once per listing
// with the candidates, and answers which already have a cut (they are remembered and never handed
// over); `onFound` is awaited with each settled video, one at a time per file.
//
// The folder is listed, and its files looked at, on a worker of the watcher's own: the GUI thread
// never waits on the folder. Listings run one at a time; changes that arrive while one runs are
// covered by one more listing after it.
class FolderWatcher : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application store owns the watch folder.")
    Q_PROPERTY(StatusKind statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusFolder READ statusFolder NOTIFY statusChanged)

public:
    enum class StatusKind { off, watching, unreachable };
    Q_ENUM(StatusKind)

    struct Status
    {
        StatusKind kind = StatusKind::off;
        QString folder; // empty for `off`

        [[nodiscard]] static Status off() { return {}; }
        [[nodiscard]] static Status watching(QString folder)
        {
            return {StatusKind::watching, std::move(folder)};
        }
        [[nodiscard]] static Status unreachable(QString folder)
        {
            return {StatusKind::unreachable, std::move(folder)};
        }
        friend bool operator==(const Status &, const Status &) = default;
    };

    // What "holding still" compares between two looks.
    struct Fingerprint
    {
        std::uint64_t size = 0;
        qint64 modifiedNs = 0; // modification time, nanoseconds since 1970
        std::uint64_t fileNumber = 0;
        friend bool operator==(const Fingerprint &, const Fingerprint &) = default;
    };

    // Waits the given number of seconds; returns at once for zero or less.
    using Sleep = std::function<QCoro::Task<>(double seconds)>;
    // Whether another process has the file open.
    using OpenProbe = std::function<QCoro::Task<bool>(QString file)>;
    using FoundCallback = std::function<QCoro::Task<>(QStringList videos)>;
    // Of the videos, those that already have a cut; must not block (ask a worker).
    using AlreadyCutCallback = std::function<QCoro::Task<QSet<QString>>(QStringList videos)>;

    static constexpr double kSettleSeconds = 5;
    static constexpr double kLongestLookSeconds = 60;
    static constexpr double kRetrySeconds = 5;

    // Off until start() or choose(). Without `sleep` the watcher waits in real time; without a
    // probe it uses openFileProbe(mode). `settings` must outlive the watcher.
    explicit FolderWatcher(preferences::Settings *settings,
                           project::SandboxAccessMode mode = project::SandboxAccessMode::direct,
                           Sleep sleep = {}, OpenProbe isOpenElsewhere = {}, QObject *parent = nullptr);
    ~FolderWatcher() override;

    [[nodiscard]] const Status &status() const { return m_status; }
    [[nodiscard]] StatusKind statusKind() const { return m_status.kind; }
    [[nodiscard]] QString statusFolder() const { return m_status.folder; }
    // Only the watch-folder settings set the status from outside: `off` after teardown().
    void setStatus(const Status &status);

    void setOnFound(FoundCallback onFound) { m_onFound = std::move(onFound); }
    // How long a new video must hold still before it is handed over; kSettleSeconds unless set.
    void setSettleSeconds(double seconds) { m_settleSeconds = seconds; }
    void setAlreadyCut(AlreadyCutCallback alreadyCut) { m_alreadyCut = std::move(alreadyCut); }

    // Makes the folder the watch folder, turns watching on and starts it.
    Q_INVOKABLE void choose(const QString &folder);
    // (Re)starts watching as the settings say. Safe to call at any time, also repeatedly.
    Q_INVOKABLE void start();
    // Stops observing and releases the folder; leaves the status as it is.
    Q_INVOKABLE void teardown();
    // Looks again at an unreachable or vanished folder.
    Q_INVOKABLE void refresh();
    // Lists the folder (on the worker) and starts the settle checks of new videos.
    void scan();

    // Watching on, as the settings turn it on: false, and nothing changes, while no folder was
    // ever chosen (the caller then asks for one and calls choose()).
    Q_INVOKABLE bool turnOn();
    // Watching off, as the settings turn it off.
    Q_INVOKABLE void turnOff();

    // The fingerprint of a file (not following a symbolic link); none when it cannot be read.
    [[nodiscard]] static std::optional<Fingerprint> fingerprint(const QString &file);
    // The visible regular files directly in the folder whose names are movie names, ordered as a
    // file browser orders them (ignoring case, digit runs by value); none when the folder cannot
    // be listed.
    [[nodiscard]] static std::optional<QStringList> topLevelVideos(const QString &folder);
    // Whether the file arrived at or after `since`, floored to the whole second.
    [[nodiscard]] static bool arrived(const QString &file, const QDateTime &since);
    // Whether the path lies in a trash folder.
    [[nodiscard]] static bool isInTrash(const QString &path);
    // Whether a process other than this one has the file open (not counting path-only openings).
    // Reads /proc; processes of other users are not visible and count as not holding it.
    [[nodiscard]] static bool isOpenByAnotherProcess(const QString &file);
    // Runs isOpenByAnotherProcess() on one shared worker thread, one probe at a time.
    [[nodiscard]] static OpenProbe openFileProbe(project::SandboxAccessMode mode);

Q_SIGNALS:
    void statusChanged();

private:
    struct HandedOver
    {
        QString path;
        std::uint64_t fileNumber = 0;
        friend bool operator==(const HandedOver &, const HandedOver &) = default;
        friend size_t qHash(const HandedOver &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.path, key.fileNumber);
        }
    };

    [[nodiscard]] std::optional<QString> resolvedFolder();
    void rememberIfMoved(const QString &folder);
    void folderChanged();
    void markUnreachable(const QString &folder);
    void observeSystemEventsOnce();
    QCoro::Task<> retryWhileUnreachable();
    QCoro::Task<> scanWhileAsked();
    QCoro::Task<> scanOnce();
    QCoro::Task<> settleAndHandOver(QString video, QString folder);
    QCoro::Task<std::optional<Fingerprint>> holdsStill(QString file, QString folder);

    QPointer<preferences::Settings> m_settings;
    const project::SandboxAccessMode m_mode;
    Sleep m_sleep;
    double m_settleSeconds = kSettleSeconds;
    OpenProbe m_isOpenElsewhere;
    FoundCallback m_onFound;
    AlreadyCutCallback m_alreadyCut;

    Status m_status;
    // The folder's event source: an inotify descriptor with one watch on the folder.
    int m_inotify = -1;
    QSocketNotifier *m_events = nullptr;
    project::AccessToken m_access;
    QSet<QString> m_settling;
    QSet<HandedOver> m_handedOver;
    // Mount-table changes and application activation.
    bool m_observing = false;
    int m_mountTable = -1;
    QSocketNotifier *m_mountChanges = nullptr;
    QMetaObject::Connection m_activation;
    bool m_bookmarkIsStale = false;
    bool m_retryRunning = false;
    support::CoalescedPasses m_scans;
    // Declared last, so it goes first: its destructor waits for the jobs queued on it.
    support::SerialWorker m_worker;
};

} // namespace lumvarde::projects
