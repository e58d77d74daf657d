#include "TestMain.h"
#include "TestSupport.h"

#include "preferences/Settings.h"
#include "project/SandboxScope.h"
#include "projects/FolderWatcher.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::preferences::Settings;
using lumvarde::projects::FolderWatcher;
using lumvarde::support::UserDefaults;
using lumvarde::test::TempDir;
using lumvarde::test::writeFile;
using Status = lumvarde::projects::FolderWatcher::Status;
namespace SandboxScope = lumvarde::project::SandboxScope;
using lumvarde::project::SandboxAccessMode;

namespace {

qint64 changeSecond(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_ctim.tv_sec);
}

bool appendTo(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(data) == data.size();
}

// A watch folder with its settings and a watcher whose waits are recorded on a virtual clock and
// pass a few milliseconds per virtual second. The watcher is made by watch().
class Harness
{
public:
    TempDir dir;
    const QString folder = dir.filePath(u"Watch"_s);
    std::unique_ptr<lumvarde::preferences::Settings> settings;
    QStringList found;
    QList<QStringList> askedAboutCut;
    QSet<QString> cut;
    // What the waits and the probe record. Shared with them, because a wait or probe that is
    // still pending when the test ends finishes later.
    struct Record
    {
        // Every wait asked for, in seconds, and the virtual time the last one ended at.
        QList<double> waits;
        double clock = 0;
        // Runs at the end of each wait, just before the watcher looks again.
        std::function<void()> afterWait;
        // Answers of the open-file probe, in order.
        QList<bool> probes;
    };
    const std::shared_ptr<Record> record = std::make_shared<Record>();
    QList<double> &waits = record->waits;
    QList<bool> &probes = record->probes;
    std::unique_ptr<FolderWatcher> watcher;

    Harness()
    {
        QDir().mkpath(folder);
        const QString store = dir.filePath(u"settings.json"_s);
        writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
    }

    ~Harness()
    {
        watcher.reset();
        record->afterWait = nullptr;
    }

    FolderWatcher::Sleep virtualSleep(int msPerSecond = 2)
    {
        return [record = record, msPerSecond](double seconds) -> QCoro::Task<> {
            const auto keep = record;
            keep->waits.append(seconds);
            QCoro::Task<> waiting =
                QCoro::sleepFor(std::chrono::milliseconds(std::max(1, int(seconds * msPerSecond))));
            co_await std::move(waiting);
            keep->clock += seconds;
            if (keep->afterWait)
                keep->afterWait();
        };
    }

    // The probe answers "not open" unless `real` asks for the /proc probe.
    FolderWatcher::OpenProbe probe(bool real)
    {
        if (!real) {
            return [record = record](QString) -> QCoro::Task<bool> {
                record->probes.append(false);
                co_return false;
            };
        }
        return [record = record, inner = FolderWatcher::openFileProbe(SandboxAccessMode::direct)](
                   QString file) -> QCoro::Task<bool> {
            const auto keep = record;
            const auto ask = inner;
            QCoro::Task<bool> asking = ask(file);
            const bool open = co_await std::move(asking);
            keep->probes.append(open);
            co_return open;
        };
    }

    // Makes the watcher over the settings as they are, with the given waits and probe.
    void watch(FolderWatcher::Sleep sleep, FolderWatcher::OpenProbe probe)
    {
        watcher = std::make_unique<FolderWatcher>(settings.get(), SandboxAccessMode::direct, std::move(sleep),
                                                  std::move(probe));
        watcher->setOnFound([this](QStringList videos) -> QCoro::Task<> {
            found.append(videos);
            co_return;
        });
        watcher->setAlreadyCut([this](QStringList videos) -> QCoro::Task<QSet<QString>> {
            askedAboutCut.append(videos);
            QSet<QString> answer;
            for (const QString &video : std::as_const(videos)) {
                if (cut.contains(video))
                    answer.insert(video);
            }
            co_return answer;
        });
    }

    // Watching on for the folder since the given time, as a relaunch finds the settings.
    void enable(const QDateTime &since)
    {
        settings->watchFolder()->setWatchFolderPath(folder);
        settings->watchFolder()->setWatchFolderBookmark(
            SandboxScope::makeBookmark(folder, SandboxAccessMode::direct));
        settings->watchFolder()->setWatchFolderEnabled(true);
        settings->watchFolder()->setWatchFolderEnabledSince(since);
    }

    [[nodiscard]] QString video(const QString &name) const { return folder + u'/' + name; }
};

} // namespace

class FolderWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsOnlyVisibleMoviesAtTheTopInBrowserOrder()
    {
        TempDir dir;
        for (const QString &name : {u"Clip 10.mov"_s, u"clip 2.mov"_s, u"a.MP4"_s, u"notes.txt"_s,
                                    u".hidden.mov"_s, u"noextension"_s, u"sub/inner.mov"_s})
            QVERIFY(writeFile(dir.filePath(name), "data"));
        QVERIFY(QDir().mkpath(dir.filePath(u"folder.mov"_s)));
        QVERIFY(QFile::link(dir.filePath(u"a.MP4"_s), dir.filePath(u"link.mov"_s)));

        const auto videos = FolderWatcher::topLevelVideos(dir.path());
        QVERIFY(videos);
        QCOMPARE(*videos, (QStringList{dir.filePath(u"a.MP4"_s), dir.filePath(u"clip 2.mov"_s),
                                       dir.filePath(u"Clip 10.mov"_s)}));
        QVERIFY(!FolderWatcher::topLevelVideos(dir.filePath(u"missing"_s)));
    }

    void arrivalCountsTheWholeSecond()
    {
        TempDir dir;
        const QString file = dir.filePath(u"a.mov"_s);
        QVERIFY(writeFile(file, "data"));
        const qint64 second = changeSecond(file);
        QVERIFY(FolderWatcher::arrived(file, QDateTime::fromSecsSinceEpoch(second).addMSecs(999)));
        QVERIFY(!FolderWatcher::arrived(file, QDateTime::fromSecsSinceEpoch(second + 1)));
        QVERIFY(!FolderWatcher::arrived(dir.filePath(u"missing.mov"_s), QDateTime::fromSecsSinceEpoch(0)));
    }

    void trashFoldersAreRecognised_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inTrash");
        QTest::newRow("home trash") << qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files/Watch"_s
                                    << true;
        QTest::newRow("volume trash") << u"/media/disk/.Trash-1000/files/Watch"_s << true;
        QTest::newRow("shared trash") << u"/media/disk/.Trash/1000/files/Watch"_s << true;
        QTest::newRow("plain folder") << u"/media/disk/Trash stuff/Watch"_s << false;
    }

    void trashFoldersAreRecognised()
    {
        QFETCH(QString, path);
        QFETCH(bool, inTrash);
        QCOMPARE(FolderWatcher::isInTrash(path), inTrash);
    }

    void handsOverOnlyNewTopLevelVideos()
    {
        Harness h;
        QVERIFY(writeFile(h.video(u"old.mov"_s), "data"));
        // Watching was turned on in the second after the old video arrived.
        const qint64 since = changeSecond(h.video(u"old.mov"_s)) + 1;
        h.enable(QDateTime::fromSecsSinceEpoch(since));
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->start();
        QCOMPARE(h.watcher->status(), Status::watching(h.folder));
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= since, 3000);

        QVERIFY(writeFile(h.video(u"new.mov"_s), "data"));
        QVERIFY(writeFile(h.video(u"G.MOV"_s), "data"));
        QVERIFY(writeFile(h.video(u"empty.mov"_s), ""));
        QVERIFY(writeFile(h.video(u".hidden.mov"_s), "data"));
        QVERIFY(writeFile(h.video(u"sub/inner.mov"_s), "data"));
        QVERIFY(writeFile(h.video(u"notes.txt"_s), "data"));
        QVERIFY(QDir().mkpath(h.video(u"folder.mov"_s)));

        QTRY_COMPARE(h.found.size(), 2);
        QCOMPARE(QSet<QString>(h.found.cbegin(), h.found.cend()),
                 (QSet<QString>{h.video(u"new.mov"_s), h.video(u"G.MOV"_s)}));
        // The empty video is still looked at, a minute apart, and never handed over.
        QTRY_VERIFY(h.waits.count(60.0) >= 2);
        QCOMPARE(h.found.size(), 2);
        for (const QStringList &asked : std::as_const(h.askedAboutCut))
            QVERIFY(!asked.contains(h.video(u"old.mov"_s)));
    }

    void handsOverNoSoonerThanFiveSecondsAfterTheLastChange()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->start();
        const QString video = h.video(u"growing.mov"_s);
        double lastChange = -1;
        double handedOverAt = -1;
        int changes = 0;
        h.record->afterWait = [&] {
            if (changes < 3) {
                appendTo(video, "more");
                lastChange = h.record->clock;
                ++changes;
            }
        };
        h.watcher->setOnFound([&](QStringList videos) -> QCoro::Task<> {
            h.found.append(videos);
            handedOverAt = h.record->clock;
            co_return;
        });
        QVERIFY(writeFile(video, "data"));
        QTRY_COMPARE(h.found, QStringList{video});
        QCOMPARE(changes, 3);
        QVERIFY2(handedOverAt - lastChange >= 5,
                 qPrintable(u"%1 after %2"_s.arg(handedOverAt).arg(lastChange)));
        QCOMPARE(h.waits, (QList<double>{5, 5, 5, 5}));
        QCOMPARE(h.probes.size(), 1);
    }

    void waitsInRealTimeForTheFileToHoldStill()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.watch({}, {});
        h.watcher->setSettleSeconds(0.3);
        h.watcher->start();
        const QString video = h.video(u"clip.mov"_s);
        QElapsedTimer sinceLastChange;
        QVERIFY(writeFile(video, "data"));
        sinceLastChange.start();
        QTRY_COMPARE_WITH_TIMEOUT(h.found, QStringList{video}, 60000);
        QVERIFY(sinceLastChange.elapsed() >= 300);
    }

    void videoHeldOpenElsewhereWaitsUntilClosed()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.watch(h.virtualSleep(), h.probe(true));
        const QString video = h.video(u"recording.mov"_s);
        QVERIFY(writeFile(video, "data"));

        QProcess holder;
        holder.setStandardInputFile(video);
        holder.start(u"sleep"_s, {u"60"_s});
        QVERIFY(holder.waitForStarted());

        h.watcher->start();
        QTRY_VERIFY(h.probes.size() >= 3);
        QVERIFY(!h.probes.contains(false));
        QVERIFY(h.found.isEmpty());
        // Looks slow down while the file stays open.
        QCOMPARE(h.waits.mid(0, 3), (QList<double>{5, 10, 20}));

        holder.kill();
        QVERIFY(holder.waitForFinished());
        QTRY_COMPARE(h.found, QStringList{video});
        QCOMPARE(h.probes.last(), false);
    }

    void emptyVideoSlowsDownUntilItHasContent()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.watch(h.virtualSleep(1), h.probe(false));
        const QString video = h.video(u"empty.mov"_s);
        QVERIFY(writeFile(video, ""));
        h.watcher->start();
        QTRY_VERIFY(h.waits.size() >= 6);
        QCOMPARE(h.waits.mid(0, 6), (QList<double>{5, 10, 20, 40, 60, 60}));
        QVERIFY(h.found.isEmpty());

        QVERIFY(appendTo(video, "data"));
        QTRY_COMPARE(h.found, QStringList{video});
        QCOMPARE(h.waits.last(), 5.0);
    }

    void videoWithACutIsRememberedAndNeverHandedOver()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.cut.insert(h.video(u"a.mov"_s));
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->start();
        QVERIFY(writeFile(h.video(u"a.mov"_s), "data"));
        QTRY_COMPARE(h.askedAboutCut.size(), 1);
        QCOMPARE(h.askedAboutCut.first(), QStringList{h.video(u"a.mov"_s)});

        QVERIFY(writeFile(h.video(u"b.mov"_s), "data"));
        QTRY_COMPARE(h.found, QStringList{h.video(u"b.mov"_s)});
        for (qsizetype i = 1; i < h.askedAboutCut.size(); ++i)
            QVERIFY(!h.askedAboutCut[i].contains(h.video(u"a.mov"_s)));
    }

    void replacedVideoIsANewCandidate()
    {
        Harness h;
        h.enable(QDateTime::currentDateTimeUtc());
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->start();
        const QString video = h.video(u"a.mov"_s);
        QVERIFY(writeFile(video, "first"));
        QTRY_COMPARE(h.found.size(), 1);

        // A new file moved over the old one under the same name.
        QVERIFY(writeFile(h.dir.filePath(u"next.mov"_s), "second"));
        QVERIFY(::rename(QFile::encodeName(h.dir.filePath(u"next.mov"_s)).constData(),
                         QFile::encodeName(video).constData()) == 0);
        QTRY_COMPARE(h.found, (QStringList{video, video}));
    }

    void renamedFolderIsFollowedUnderItsNewName()
    {
        Harness h;
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->choose(h.folder);
        QCOMPARE(h.watcher->status(), Status::watching(h.folder));
        QVERIFY(h.settings->watchFolder()->watchFolderEnabled());

        const QString renamed = h.dir.filePath(u"Watch renamed"_s);
        QVERIFY(QDir().rename(h.folder, renamed));
        QTRY_COMPARE(h.watcher->status(), Status::watching(renamed));
        QCOMPARE(h.settings->watchFolder()->watchFolderPath(), renamed);
        const auto resolved = SandboxScope::resolveBookmark(*h.settings->watchFolder()->watchFolderBookmark(),
                                                            SandboxAccessMode::direct);
        QVERIFY(resolved);
        QCOMPARE(resolved->path, renamed);
        QCOMPARE(resolved->stale, false);

        QVERIFY(writeFile(renamed + u"/clip.mov"_s, "data"));
        QTRY_COMPARE(h.found, QStringList{renamed + u"/clip.mov"_s});
    }

    void removedFolderIsUnreachableUntilItIsBack()
    {
        Harness h;
        h.watch(h.virtualSleep(), h.probe(false));
        h.watcher->choose(h.folder);
        QCOMPARE(h.watcher->status(), Status::watching(h.folder));

        QVERIFY(QDir(h.folder).removeRecursively());
        QTRY_COMPARE(h.watcher->status(), Status::unreachable(h.folder));
        QTRY_VERIFY(h.waits.size() >= 2);

        QVERIFY(QDir().mkpath(h.folder));
        QTRY_COMPARE(h.watcher->status(), Status::watching(h.folder));
        // Only the retry waited, 5 seconds each time.
        QVERIFY(std::all_of(h.waits.cbegin(), h.waits.cend(), [](double wait) { return wait == 5; }));

        QVERIFY(writeFile(h.video(u"clip.mov"_s), "data"));
        QTRY_COMPARE(h.found, QStringList{h.video(u"clip.mov"_s)});
    }

    void refreshResumesWithoutWaitingForTheRetry()
    {
        Harness h;
        // Waits that outlast the test: only refresh() can bring the folder back.
        h.watch(
            [](double) -> QCoro::Task<> {
                QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::hours(1));
                co_await std::move(waiting);
            },
            h.probe(false));
        QVERIFY(QDir(h.folder).removeRecursively());
        h.enable(QDateTime::currentDateTimeUtc());
        h.watcher->start();
        QCOMPARE(h.watcher->status(), Status::unreachable(h.folder));
        h.watcher->refresh();
        QCOMPARE(h.watcher->status(), Status::unreachable(h.folder));

        QVERIFY(QDir().mkpath(h.folder));
        h.watcher->refresh();
        QCOMPARE(h.watcher->status(), Status::watching(h.folder));
    }

    void watchingNeedsAFolderAndCanBeTurnedOff()
    {
        Harness h;
        h.watch(h.virtualSleep(), h.probe(false));
        QVERIFY(!h.watcher->turnOn());
        QVERIFY(!h.settings->watchFolder()->watchFolderEnabled());
        h.settings->watchFolder()->setWatchFolderEnabled(true);
        h.watcher->start();
        QCOMPARE(h.watcher->status(), Status::off());

        h.settings->watchFolder()->setWatchFolderPath(h.folder);
        QVERIFY(h.watcher->turnOn());
        QCOMPARE(h.watcher->status(), Status::watching(h.folder));
        QVERIFY(h.settings->watchFolder()->watchFolderEnabledSince());

        h.watcher->turnOff();
        QCOMPARE(h.watcher->status(), Status::off());
        QVERIFY(!h.settings->watchFolder()->watchFolderEnabled());
    }
};

LUMVARDE_TEST(FolderWatcherTest)
#include "FolderWatcherTest.moc"
