#include "../autocut/QueueFixture.h"
#include "TestMain.h"

#include "app/AppStore.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;

// What the sidebar says of a project while the automatic cut queue has a run for it.
class AutoCutStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSidebarFollowsTheQueue()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s), c = f.project(u"c"_s);
        for (const project::Project &p : {a, b, c})
            QVERIFY(f.queue->enqueue(p, AutoCutRun::Mode::autoCut, true, true));
        QTRY_COMPARE(app::AppState::sidebarStatusLabel(a, {}, f.queue.get()), u"transcribing\u2026"_s);
        QCOMPARE(app::AppState::sidebarStatusLabel(b, {}, f.queue.get()), u"waiting, place 1"_s);
        QCOMPARE(app::AppState::sidebarStatusLabel(c, {}, f.queue.get()), u"waiting, place 2"_s);
        // A stage the review reports comes first.
        QCOMPARE(
            app::AppState::sidebarStatusLabel(c, {{c.id(), pipeline::PipelineStage::Render}}, f.queue.get()),
            u"rendering\u2026"_s);

        // A blocked run tells its reason; a finished one falls back to the project's own label.
        f.queue->cancel(c.id());
        project::Project gone = f.project(u"gone"_s);
        gone.state.sourcePath = f.dir.filePath(u"missing.mov"_s);
        QVERIFY(f.queue->enqueue(gone, AutoCutRun::Mode::autoCut, true, true));
        QCOMPARE(app::AppState::sidebarStatusLabel(gone, {}, f.queue.get()),
                 u"The video is no longer where it was imported from. Connect its drive or put it back, then "
                 u"check "
                 u"again."_s);
        QCOMPARE(app::AppState::sidebarStatusLabel(c, {}, f.queue.get()),
                 app::AppState::sidebarStatusLabel(c, {}, nullptr));
    }
};

LUMVARDE_TEST(AutoCutStoreTest)
#include "AutoCutStoreTest.moc"
