#include "AppTestSupport.h"
#include "TestMain.h"

#include "projects/FolderWatcher.h"
#include "support/IoProbe.h"

#include <QMutex>
#include <QThread>

using namespace Qt::StringLiterals;
using ProbeKind = lumvarde::support::IoProbe::Kind;
using lumvarde::test::TestApp;

namespace {

// What the probe saw: the kind of work, its subject, and whether the GUI thread did it.
struct Sighting
{
    ProbeKind kind;
    QString subject;
    bool onGuiThread;
};

class Sightings
{
public:
    Sightings()
    {
        QThread *gui = QCoreApplication::instance()->thread();
        lumvarde::support::IoProbe::setListener([this, gui](ProbeKind kind, const QString &subject) {
            const QMutexLocker lock(&m_mutex);
            m_seen.append({kind, subject, QThread::currentThread() == gui});
        });
    }
    ~Sightings() { lumvarde::support::IoProbe::setListener({}); }

    [[nodiscard]] QList<Sighting> seen() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_seen;
    }

private:
    mutable QMutex m_mutex;
    QList<Sighting> m_seen;
};

} // namespace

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
            QVERIFY2(!sighting.onGuiThread,
                     qPrintable(u"the GUI thread did %1 on %2"_s.arg(sighting.kind == ProbeKind::processStart
                                                                         ? u"a process start"_s
                                                                         : u"a mount-table read"_s,
                                                                     sighting.subject)));
        }
    }
};

LUMVARDE_TEST(GuiThreadWorkTest)
#include "GuiThreadWorkTest.moc"
