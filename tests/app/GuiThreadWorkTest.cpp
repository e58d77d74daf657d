#include "AppTestSupport.h"
#include "TestMain.h"

#include "ThreadSightings.h"

#include "projects/FolderWatcher.h"

using namespace Qt::StringLiterals;
using lumvarde::test::ProbeKind;
using lumvarde::test::Sighting;
using lumvarde::test::Sightings;
using lumvarde::test::TestApp;

class GuiThreadWorkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With the window up, a video arrives in the watch folder, settles, and is imported: the
    // folder's listing, the known-projects check, the volume identity and ffprobe all run, and
    // none of them reads the mount table or starts a process on the GUI thread.
    void aVideoArrivingInTheWatchFolderLeavesTheGuiThreadFree()
    {
        lumvarde::test::TempDir media;
        const QString clip = lumvarde::test::makeTestClip(media.path(), u"arrival.mov"_s, 0.5);
        QVERIFY(!clip.isEmpty());

        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);

        Sightings sightings;
        const QString watch = app.path(u"Watch"_s);
        QVERIFY(QDir().mkpath(watch));
        lumvarde::projects::FolderWatcher *watcher = app.store()->folderWatch();
        watcher->setSettleSeconds(0.2);
        watcher->choose(watch);
        QTRY_COMPARE(watcher->statusKind(), lumvarde::projects::FolderWatcher::StatusKind::watching);

        QVERIFY(QFile::rename(clip, watch + u"/arrival.mov"_s));
        QTRY_COMPARE_WITH_TIMEOUT(app.store()->library()->count(), 1, 60000);
        QCOMPARE(app.store()->library()->projects().first().sourcePath(), watch + u"/arrival.mov"_s);

        const QList<Sighting> seen = sightings.seen();
        const bool probed = std::any_of(seen.cbegin(), seen.cend(), [](const Sighting &sighting) {
            return sighting.kind == ProbeKind::processStart && sighting.subject.endsWith(u"ffprobe"_s);
        });
        QVERIFY2(probed, "the import asks ffprobe whether the file is a video");
        for (const Sighting &sighting : seen) {
            // The files of the project are another journey's to look at.
            if (sighting.kind == ProbeKind::projectFileRead)
                continue;
            QVERIFY2(!sighting.onGuiThread, qPrintable(u"the GUI thread did %1 on %2"_s.arg(
                                                lumvarde::test::describe(sighting.kind), sighting.subject)));
        }
    }
};

LUMVARDE_TEST(GuiThreadWorkTest)
#include "GuiThreadWorkTest.moc"
