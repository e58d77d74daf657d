/*
 * Checks the review screen at three depths: pure functions for texts, layout and pane locks, a
 * ReviewScreenModel driven directly over a session, and the real QML scene loaded offscreen. The
 * session is the shared state: a test changes it, or the settings, queue or files behind it, and
 * then reads the result from the model or from named items in the scene. ScreenFixture supplies
 * the edit folder, the settings and an engine that holds its step until releaseEngine().
 * Asynchronous results are reached with QTRY macros or test::await(), while plain comparisons mark
 * what must already be true at that moment. Fixtures and sessions are declared before the screens
 * and views that point at them, so they are destroyed after them.
 */
#include "../autocut/QueueFixture.h"
#include "ScreenFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "cut/ApproveModel.h"
#include "cut/CutGradeModel.h"
#include "project/EDLWriteGate.h"
#include "review/ReviewScreenModel.h"
#include "review/ReviewSession.h"
#include "tour/TourController.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QMediaPlayer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

// The index must lie inside the list. A value that is not a map converts to an empty one, so a
// wrong key later reads as false, 0 or an empty string instead of failing here.
QVariantMap entry(const QVariantList &list, int index)
{
    return list.at(index).toMap();
}

// Takes a snapshot of the rows so that tests can index them with entry(). Changes made to the
// model afterwards do not reach the returned list, so call it again after an action.
QVariantList recordsOf(const ui::RecordListModel *model)
{
    QVariantList records;
    for (const QVariantMap &record : model->records())
        records.append(record);
    return records;
}

// The document is taken by value, so the caller's copy stays as it was. The grade moves the
// session on: the plain three-segment cut opens at step 2, the same cut with a grade stands at the
// approval.
cuts::Json withGrade(cuts::Json cut)
{
    cut["audit"]["cut_grade"] = "standard";
    return cut;
}

// The screen over a session, as the app shows it.
struct ScreenView
{
    // The session is passed as a raw pointer and must outlive this view. The width goes in through
    // the layout, the height is set on the root afterwards. The default of 1100 is above the 960
    // limit where the layout turns narrow.
    explicit ScreenView(ReviewSession *session, QSize size = {1100, 760})
        : scene(QUrl(u"qrc:/qt/qml/Lumvarde/Review/ReviewScreen.qml"_s),
                {{u"session"_s, QVariant::fromValue(session)}},
                test::ViewScene::Layout{size, {0, 0}, qreal(size.width())})
    {
        // A null root is let through here, because a constructor cannot end the test. Tests
        // therefore check scene.root() straight after building the view, before helpers such as
        // model() dereference it.
        if (scene.root())
            scene.root()->setHeight(size.height());
    }
    // This is the model the QML root exposes, not one that a test built on its own stack. Both may
    // exist over one session at the same time, and then both have to follow it.
    [[nodiscard]] ReviewScreenModel *model() const
    {
        return qobject_cast<ReviewScreenModel *>(scene.root()->property("screen").value<QObject *>());
    }
    // Sheets live in the window's overlay, beside the screen.
    [[nodiscard]] QQuickItem *find(const QString &name) const
    {
        return test::ViewScene::findItem(const_cast<test::ViewScene &>(scene).window()->contentItem(), name);
    }
    // A missing item and an item with empty text both give an empty string. Comparing with a
    // non-empty text thus also proves that the item exists.
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // isVisible() takes hidden parents into account, so an item inside a hidden pane counts as not
    // shown. False may also mean that the item does not exist; tests that care about the
    // difference use find().
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // Triggers the clicked signal by name and sends no mouse event. Position, overlap and the
    // enabled state play no part, so a test that cares whether a button can be pressed has to
    // check isEnabled() itself.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        // A failure here returns from this helper only. It is recorded against the running test,
        // but the test's next line still runs.
        QVERIFY2(item, qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    // Lets the view draw, then saves what it drew.
    void shoot(const QString &name)
    {
        // A window that is not yet exposed may have drawn nothing, so the picture waits for
        // exposure and then lets pending events run once before it is taken.
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCoreApplication::processEvents();
        scene.save(name);
    }

    test::ViewScene scene;
};

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data feeds its rows to the slot
// of the same name. The class has no fields, so tests pass nothing to each other through it; each
// one that needs a session builds its own.
class ReviewScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The phases travel as int and are cast back in the test. The callout needs three things
    // together: the step is enhance or publish, the session stands exactly at export, and no
    // render exists. The "rendered" row differs from the one before it in the last point alone,
    // which is enough to turn it off.
    void exportFirstStandsUnderEnhanceAndPublishUntilARender_data()
    {
        QTest::addColumn<int>("under");
        QTest::addColumn<int>("effective");
        QTest::addColumn<bool>("renderExists");
        QTest::addColumn<bool>("shows");
        QTest::newRow("enhance, at export")
            << int(CutPhase::aufwerten) << int(CutPhase::exportPhase) << false << true;
        QTest::newRow("publish, at export")
            << int(CutPhase::publish) << int(CutPhase::exportPhase) << false << true;
        QTest::newRow("rendered") << int(CutPhase::publish) << int(CutPhase::exportPhase) << true << false;
        QTest::newRow("not approved")
            << int(CutPhase::aufwerten) << int(CutPhase::freigabe) << false << false;
        QTest::newRow("export itself")
            << int(CutPhase::exportPhase) << int(CutPhase::exportPhase) << false << false;
    }
    void exportFirstStandsUnderEnhanceAndPublishUntilARender()
    {
        QFETCH(int, under);
        QFETCH(int, effective);
        QFETCH(bool, renderExists);
        QFETCH(bool, shows);
        QCOMPARE(ReviewScreenModel::showsExportFirst(CutPhase(under), CutPhase(effective), renderExists),
                 shows);
    }

    // --- Cockpit texts ---

    void headerLengthsAreClockTimes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown");
        // Rounding to whole seconds has to come before splitting into hours and minutes. 3599.6
        // becomes 3600 and so 1:00:00; split first, it would leave 59 minutes and 60 seconds.
        // 754.4 rounds to 754, which is 12 times 60 plus 34.
        QTest::newRow("just under an hour rounds to the hour") << 3599.6 << u"1:00:00"_s;
        QTest::newRow("minutes") << 754.4 << u"12:34"_s;
        QTest::newRow("under a minute") << 59.4 << u"0:59"_s;
        QTest::newRow("negative") << -3.0 << u"0:00"_s;
    }
    void headerLengthsAreClockTimes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        QCOMPARE(CockpitTexts::duration(seconds), shown);
    }

    void cutOutIsNeverNegative()
    {
        QCOMPARE(CockpitTexts::cutOutSeconds(30, 20), 10.0);
        // A remaining length above the total gives 0, not -10.
        QCOMPARE(CockpitTexts::cutOutSeconds(20, 30), 0.0);
        // The header's three figures add up as shown: 0:11 remaining and 0:02 cut out of 0:13.
        QCOMPARE(CockpitTexts::duration(13.4), u"0:13"_s);
        QCOMPARE(CockpitTexts::duration(10.6), u"0:11"_s);
        // The plain difference is 2.8, which would round to 0:03 and not match the other two
        // figures. The expected 0:02 is 13 minus 11, so both lengths must be rounded before they
        // are subtracted.
        QCOMPARE(CockpitTexts::duration(CockpitTexts::cutOutSeconds(13.4, 10.6)), u"0:02"_s);
        QCOMPARE(CockpitTexts::duration(CockpitTexts::cutOutSeconds(20, 30)), u"0:00"_s);
    }

    // Phases count from 0 inside the program and from 1 in the text: export has index 5 and reads
    // as step 6.
    void stepCounterNamesThePhase()
    {
        QCOMPARE(CockpitTexts::stepCounter(CutPhase::exportPhase), u"Step 6 of 8"_s);
        QCOMPARE(CockpitTexts::stepCounterAccessibleName(CutPhase::exportPhase), u"Step 6 of 8: Export"_s);
    }

    void primaryButtonSaysWhatItDoes_data()
    {
        QTest::addColumn<CockpitPrimaryAction>("action");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("foot");
        // Holds the answer of showsReapprove() when its second argument is true. With false the
        // answer is no for every row, which the test checks separately.
        QTest::addColumn<bool>("reapprove");
        // The flag given to runToApproval() decides whether the run stops at the approval. It
        // changes the label and the foot text, while the glyph stays the same.
        QTest::newRow("run stopping at approval")
            << CockpitPrimaryAction::runToApproval(true) << u"\u25B6"_s << u"Go: through to approval"_s
            << u"The run stops at approval. Nothing is rendered or uploaded without you."_s << false;
        QTest::newRow("run approving on its own")
            << CockpitPrimaryAction::runToApproval(false) << u"\u25B6"_s << u"Go: approve and export"_s
            << u"Automatic approval is switched on in the settings: this run approves and exports on its "
               u"own. "
               u"Nothing is uploaded without you."_s
            << false;
        QTest::newRow("renew an older approval")
            << CockpitPrimaryAction::goToApproval(true) << u"\u2192"_s << u"Go to approval"_s
            << u"This cut was approved with an older version. Approve it again before rendering. Nothing is "
               u"cut again."_s
            << false;
        // This row and the next share one foot text, since both start from an approved cut. They
        // are also the two rows where the button for a new approval may appear.
        QTest::newRow("continue at export")
            << CockpitPrimaryAction::continueAt(CutPhase::exportPhase) << u"\u2192"_s
            << u"Continue at export"_s
            << u"The cut is approved. Changing keep or cut afterwards needs a new approval before rendering. "
               u"Rendering and uploading only start when you press them."_s
            << true;
        QTest::newRow("published")
            << CockpitPrimaryAction::reviewPublished() << u"\u2192"_s << u"Open publishing"_s
            << u"The cut is approved. Changing keep or cut afterwards needs a new approval "
               u"before rendering. Rendering and uploading only start when you press them."_s
            << true;
    }
    void primaryButtonSaysWhatItDoes()
    {
        QFETCH(CockpitPrimaryAction, action);
        QFETCH(QString, glyph);
        QFETCH(QString, label);
        QFETCH(QString, foot);
        QFETCH(bool, reapprove);
        QCOMPARE(CockpitTexts::primaryGlyph(action), glyph);
        QCOMPARE(CockpitTexts::primaryLabel(action), label);
        QCOMPARE(CockpitTexts::footText(action), foot);
        QCOMPARE(CockpitTexts::showsReapprove(action, true), reapprove);
        QVERIFY(!CockpitTexts::showsReapprove(action, false));
    }

    // The approval has no settings to adjust, so its target is redirected to the cut level. Export
    // stands here for a phase that is its own target.
    void adjustFromTheApprovalOpensTheCutLevel()
    {
        QCOMPARE(CockpitTexts::adjustTarget(CutPhase::freigabe), CutPhase::grad);
        QCOMPARE(CockpitTexts::adjustTarget(CutPhase::exportPhase), CutPhase::exportPhase);
    }

    // --- Layout ---

    void copilotPlaceFollowsTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<double>("floating");
        // The expected widths fit 42 percent of the screen, held between 260 and 340. 700 gives
        // 294; 500 would give 210 and is raised to 260; 900 would give 378 and is lowered to 340.
        QTest::newRow("500") << 500.0 << true << 260.0;
        QTest::newRow("700") << 700.0 << true << 294.0;
        QTest::newRow("900") << 900.0 << true << 340.0;
        // 959 and 960 pin the limit from both sides: 960 itself is already wide. The floating
        // width is still computed there, independently of whether the narrow layout is in use.
        QTest::newRow("959") << 959.0 << true << 340.0;
        QTest::newRow("960") << 960.0 << false << 340.0;
    }
    void copilotPlaceFollowsTheWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, narrow);
        QFETCH(double, floating);
        QCOMPARE(ReviewLayout::isNarrow(width), narrow);
        QCOMPARE(ReviewLayout::floatingCopilotWidth(width), floating);
    }

    // --- Held panes ---

    void panesWaitForAJobThatRewritesTheCut_data()
    {
        QTest::addColumn<ReviewPane>("pane");
        QTest::addColumn<CutWriter>("running");
        QTest::addColumn<bool>("autoCut");
        QTest::addColumn<bool>("enabled");
        // The rows cover three rules. A pane that edits the cut waits while another job rewrites
        // it, but stays usable during its own job, where its progress and cancel button are.
        // Export does not write the cut and is not held by such a job. An automatic cut overrides
        // both and holds even the export pane.
        QTest::newRow("nothing runs") << ReviewPane::pauses << CutWriter::none << false << true;
        QTest::newRow("pauses wait for the cut level")
            << ReviewPane::pauses << CutWriter::cutGrade << false << false;
        QTest::newRow("the cut level shows its own run")
            << ReviewPane::cutGrade << CutWriter::cutGrade << false << true;
        QTest::newRow("cut level waits for the profile")
            << ReviewPane::cutGrade << CutWriter::contentProfile << false << false;
        QTest::newRow("profile waits for keep-more")
            << ReviewPane::contentProfile << CutWriter::keepMore << false << false;
        QTest::newRow("keep-more waits for the noise check")
            << ReviewPane::keepMore << CutWriter::anomalyJudge << false << false;
        QTest::newRow("noise rows show the noise check")
            << ReviewPane::anomalies << CutWriter::anomalyJudge << false << true;
        QTest::newRow("noise rows wait for force-cut")
            << ReviewPane::anomalies << CutWriter::forceCut << false << false;
        QTest::newRow("force-cut waits for the cut level")
            << ReviewPane::forceCut << CutWriter::cutGrade << false << false;
        QTest::newRow("export does not write the cut")
            << ReviewPane::exportPane << CutWriter::cutGrade << false << true;
        QTest::newRow("an automatic cut holds everything")
            << ReviewPane::exportPane << CutWriter::none << true << false;
    }
    void panesWaitForAJobThatRewritesTheCut()
    {
        QFETCH(ReviewPane, pane);
        QFETCH(CutWriter, running);
        QFETCH(bool, autoCut);
        QFETCH(bool, enabled);
        QCOMPARE(ReviewPanes::enabled(pane, running, autoCut), enabled);
        // The text depends on the job and not on the pane: it is empty exactly when no writer runs
        // and no automatic cut is active. In the export row the pane is therefore enabled although
        // there is a text.
        QCOMPARE(ReviewPanes::heldText(running, autoCut).isEmpty(), running == CutWriter::none && !autoCut);
    }

    // Follows one cut-level run from before its start to after its end, with the model alone and
    // no view. The held state must appear when the job starts and go away even though the job ends
    // badly.
    void aRunningCutLevelHoldsThePauseSwitches()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        QVERIFY(screen.panes().value(u"pauses"_s).toBool());

        QVERIFY(test::writeFile(f.editDir() + u"/transcript.json"_s, "{\"words\": []}"));
        session->cutGradeModel()->setSelectedGrade(EngineClient::CutGrade::aggressive());
        // The returned task is kept, not awaited, because the fixture's engine holds the step
        // until releaseEngine(). That leaves a stable window in which the held panes can be
        // checked; awaiting here would wait for a step that cannot end yet.
        auto applying = session->cutGradeModel()->apply();
        QTRY_VERIFY(session->cutGradeModel()->hasRunningJob());
        QCOMPARE(screen.runningCutWriter(), CutWriter::cutGrade);
        QVERIFY(!screen.panes().value(u"pauses"_s).toBool());
        QVERIFY(!screen.panes().value(u"forceCut"_s).toBool());
        // The cut-level pane stays open during its own run, and export stays open because it does
        // not write the cut.
        QVERIFY(screen.panes().value(u"cutGrade"_s).toBool());
        QVERIFY(screen.panes().value(u"export"_s).toBool());
        QVERIFY(!screen.heldText().isEmpty());

        // Created after the job has started, so the count below can only come from the end of the
        // run.
        QSignalSpy changed(&screen, &ReviewScreenModel::changed);
        // The stand-in step writes no cut; the model says so, and the screen lets go all the same.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"cut_decision reported success"_s));
        // Both messages must be registered before the engine is released, as the finishing run
        // writes them. Qt Test also fails the test when an expected message never comes, so these
        // two lines are checks as well.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"wrote an EDL that failed to load"_s));
        f.releaseEngine();
        test::await(std::move(applying));
        QVERIFY(!session->cutGradeModel()->hasRunningJob());
        QVERIFY(changed.count() > 0);
        QVERIFY(screen.panes().value(u"pauses"_s).toBool());
        QVERIFY(screen.heldText().isEmpty());
    }

    // Whatever step holds the cut (the pause judge here) holds the editing panes and is named.
    void theStepHoldingTheCutHoldsThePanesAndIsNamed()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        QSignalSpy changed(&screen, &ReviewScreenModel::changed);
        // The lease is taken through the registry for the edit folder, without going through one
        // of the session's own models. The screen must notice it from there. The second string is
        // the display name, which has to turn up in the held text.
        std::optional<project::EDLWriteGate::Lease> lease = test::await(project::CutRegistry::lease(
            support::EditFolder(f.editDir()), project::EDLWriteGate::Owner::surface(),
            {u"pauseJudge"_s, u"the pause judge"_s}));
        QVERIFY(lease);
        QVERIFY(changed.count() > 0);
        // The holder is none of the writers with a pane of their own, so it is reported as other.
        // That is why even the cut-level pane is held here, unlike during its own run.
        QCOMPARE(screen.runningCutWriter(), CutWriter::other);
        QVERIFY(!screen.paneEnabled(u"pauses"_s));
        QVERIFY(!screen.paneEnabled(u"cutGrade"_s));
        QVERIFY(screen.paneEnabled(u"export"_s));
        QVERIFY(screen.heldText().contains(u"the pause judge"_s));

        // The step list says it above the held panes.
        session->setInStack(true);
        // The view is built while the lease is already held, so its own model has to read the
        // current state when it starts; waiting for a change would leave it showing nothing.
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        QTRY_VERIFY(view.shown(u"reviewStack.held"_s));
        QVERIFY(view.text(u"reviewStack.held"_s).contains(u"the pause judge"_s));
        view.shoot(u"review-held-by-the-pause-judge.png"_s);
        // Destroying the lease is what ends the hold. From here the model on the stack and the one
        // inside the view both have to let go.
        lease.reset();
        QTRY_VERIFY(!view.shown(u"reviewStack.held"_s));
        QCOMPARE(screen.runningCutWriter(), CutWriter::none);
        QVERIFY(screen.paneEnabled(u"pauses"_s));
        QVERIFY(screen.heldText().isEmpty());
    }

    // Walks through a full loop: an approved cut with a current render stands at publishing, then
    // a new cut level replaces the cut and sends the counter back to the approval.
    void aNewCutLevelOutdatesTheRenderAndTheCounterFollows()
    {
        test::ScreenFixture f;
        const cuts::Json cut =
            test::ScreenFixture::approved(withGrade(cuts::document(cuts::threeSegments())));
        std::unique_ptr<ReviewSession> session = f.make(cut);
        const QString render = f.editDir() + u"/render.mp4"_s;
        QVERIFY(test::writeFile(render, "frames"));
        QFile file(render);
        // setFileTime() works only on an open file. ReadWrite opens it without emptying it, which
        // matters even more for the cut file below, whose content the session still has to read.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file times decide whether a render is current. The render is set to 60 seconds ago
        // and the cut to 120 seconds ago, so the render is the newer one. The cut written later in
        // the test gets the present time and overtakes it.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();
        QFile cutFile(f.edlPath());
        QVERIFY(cutFile.open(QIODevice::ReadWrite));
        QVERIFY(cutFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120),
                                    QFileDevice::FileModificationTime));
        cutFile.close();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        session->appear();
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        // The render was put on disk behind the session's back, so its facts are read again and
        // awaited before the counter is expected to stand at publishing.
        test::await(session->refreshArtifactFacts());
        QTRY_COMPARE(screen.cockpit()->stepCounterText(), CockpitTexts::stepCounter(CutPhase::publish));

        // The level's run writes a new cut that carries no approval.
        QVERIFY(test::writeFile(f.editDir() + u"/transcript.json"_s, "{\"words\": []}"));
        cuts::Json tighter = withGrade(cuts::document(cuts::threeSegments()));
        tighter["audit"]["cut_grade"] = "aggressive";
        // The staged document is what the engine step writes as its result, so it has to be in
        // place before releaseEngine().
        f.stageCut(tighter);
        session->cutGradeModel()->setSelectedGrade(EngineClient::CutGrade::aggressive());
        auto applying = session->cutGradeModel()->apply();
        f.releaseEngine();
        test::await(std::move(applying));
        QTRY_VERIFY(session->renderOlderThanCut());
        // The render file is still there, but it belongs to the old cut and the new one is not
        // approved. Its mere presence must not keep the counter at publishing.
        QCOMPARE(screen.cockpit()->stepCounterText(), CockpitTexts::stepCounter(CutPhase::freigabe));
    }

    void anAutomaticCutHoldsTheStepsUntilItFinishes()
    {
        // The queue fixture comes first because the session receives a bare pointer to its queue.
        // Locals are destroyed in reverse order, so the session goes before the queue does.
        test::QueueFixture q;
        q.scriptSteps(true);
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make(cuts::document(cuts::threeSegments()), q.queue.get());
        ReviewScreenModel screen;
        screen.setSession(session.get());
        screen.appear();
        QVERIFY(screen.cockpit()->isStartEnabled());
        QVERIFY(!screen.isInStack());

        QVERIFY(q.queue->enqueue(session->project(), autocut::AutoCutRun::Mode::autoCut, false, true));
        // There is no waiting here: as soon as enqueue() returns, the screen must report the run
        // and disable the start button. Otherwise a second press could slip in between.
        QVERIFY(screen.autoCutActive());
        QVERIFY(!screen.cockpit()->isStartEnabled());
        // A full automatic run opens the step list.
        QVERIFY(screen.isInStack());
        // Every pane is checked, export included. This is the difference from a single job that
        // writes the cut, during which export stays open.
        for (const QVariant &enabled : screen.panes())
            QVERIFY(!enabled.toBool());

        // Cancelling goes by project, and the run may need some turns of the event loop to wind
        // down, hence the retry before the start button and the panes are checked again.
        q.queue->cancel(session->projectID());
        QTRY_VERIFY(!screen.autoCutActive());
        QVERIFY(screen.cockpit()->isStartEnabled());
        QVERIFY(screen.panes().value(u"pauses"_s).toBool());
    }

    // --- Source lock ---

    void aMissingSourceLocksExportWithAWayOut()
    {
        // An available source gives no reason at all, even when a status text is still set.
        QVERIFY(!sourceBlockReason(true, u"Source file missing."_s, false));
        // While the program is still trying to find the file itself, the status stands alone. The
        // advice to relink is added only once that attempt is not running.
        QCOMPARE(sourceBlockReason(false, u"Source file missing."_s, true), u"Source file missing."_s);
        // The result is an optional, and dereferencing it relies on the rule that an unavailable
        // source has a reason. The status comes first, followed by the fixed advice.
        const QString reason = *sourceBlockReason(false, u"Different source file."_s, false);
        QVERIFY(reason.startsWith(u"Different source file. "_s));
        QVERIFY(reason.endsWith(u"Until then, Export and Enhance stay locked. To link the file, choose "
                                u"\u201CRelink source\u2026\u201D in the bar at the top of the review."_s));
    }

    void theSourceLockTellsTheScreen()
    {
        ReviewScreenModel screen;
        ReviewSourceLock *lock = screen.sourceLock();
        QVERIFY(lock->blockReason().isEmpty());
        // Every setter that changes a value gives one signal, even if the block reason stays the
        // same: the status text alone counts although the source is still available. That makes 2
        // after the first two calls and 3 after the healing flag.
        QSignalSpy changed(&screen, &ReviewScreenModel::changed);
        lock->setStatusText(u"Source file missing."_s);
        lock->setAvailable(false);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(lock->blockReason(), *sourceBlockReason(false, u"Source file missing."_s, false));
        lock->setAutoHealing(true);
        QCOMPARE(lock->blockReason(), u"Source file missing."_s);
        // The same fact again is no news.
        lock->setAutoHealing(true);
        QCOMPARE(changed.count(), 3);
    }

    // --- The screen over a session ---

    void aFreshCutOffersTheRunToApproval()
    {
        test::ScreenFixture f;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        // Works the header out with numbers: 3599.6 rounds to 3600 and shows as 1:00:00, the kept
        // segments add up to 20 seconds, and 3600 minus 20 is 3580, or 59:40.
        cut["source"]["duration_s"] = 3599.6;
        std::unique_ptr<ReviewSession> session = f.make(cut);
        ReviewScreenModel screen;
        screen.setSession(session.get());
        QCOMPARE(screen.cockpit()->clipName(), u"talk"_s);
        QCOMPARE(screen.cockpit()->totalText(), u"1:00:00"_s);
        QCOMPARE(screen.cockpit()->remainingText(), u"0:20"_s);
        QCOMPARE(screen.cockpit()->cutOutText(), u"59:40"_s);
        QCOMPARE(screen.cockpit()->stepCounterText(), u"Step 2 of 8"_s);
        QCOMPARE(screen.cockpit()->primaryLabel(), u"Go: through to approval"_s);
        QCOMPARE(screen.cockpit()->footText(),
                 u"The run stops at approval. Nothing is rendered or uploaded without you."_s);
        QVERIFY(!screen.cockpit()->showsReapprove());

        const QVariantList rows = recordsOf(screen.cockpit()->planRows());
        QCOMPARE(rows.size(), CockpitPlan::shownSteps().size());
        // The first row is a step that cannot be switched off, so it appears checked, disabled and
        // dimmed, with a note that says why.
        const QVariantMap proposal = entry(rows, 0);
        QCOMPARE(proposal.value(u"checked"_s).toBool(), true);
        QCOMPARE(proposal.value(u"enabled"_s).toBool(), false);
        QCOMPARE(proposal.value(u"opacity"_s).toDouble(), 0.6);
        QCOMPARE(proposal.value(u"note"_s).toString(), u"always runs"_s);
        QCOMPARE(proposal.value(u"hint"_s).toString(), u"autonomous"_s);
        QCOMPARE(entry(rows, 1).value(u"mark"_s).toInt(), int(CockpitPlan::VisionMark::Planned));
    }

    void aPlanRowWritesItsLeverToTheSettings()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        // The present value is read instead of assumed, so the test holds for either default.
        const bool before = f.settings.publishing()->autoExportMusicBed();
        QSignalSpy changed(&screen, &ReviewScreenModel::changed);
        // The step is passed as a plain number. The toggle writes straight through to the
        // settings, where the test reads it back.
        screen.togglePlanStep(int(CockpitPlan::Step::musicBed));
        QCOMPARE(f.settings.publishing()->autoExportMusicBed(), !before);
        QVERIFY(changed.count() > 0);
        // Rows without a lever do nothing.
        screen.togglePlanStep(int(CockpitPlan::Step::cutProposal));
        // 99 belongs to no step. Unknown numbers have to be ignored, since the argument is an int
        // and can carry values outside the enum.
        screen.togglePlanStep(99);
        QCOMPARE(f.settings.publishing()->autoExportMusicBed(), !before);
    }

    // Guards against rebuilding lists on every change. A model reset would make a QML view throw
    // away its delegates, so a changed row must report itself with dataChanged and unchanged rows
    // must stay silent.
    void theCockpitNotifiesOnlyWhatChanged()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        ReviewCockpit *cockpit = screen.cockpit();
        QCOMPARE(cockpit->clipName(), session->displayName());
        using Tester = QAbstractItemModelTester;
        // The testers watch their models for as long as they live and report a broken model
        // contract, such as a wrong row count or signal order, as a failure of this test.
        const Tester rowsTester(cockpit->planRows(), Tester::FailureReportingMode::QtTest);
        const Tester stripTester(cockpit->phaseStrip(), Tester::FailureReportingMode::QtTest);
        const Tester sectionsTester(screen.stepSections(), Tester::FailureReportingMode::QtTest);
        // The spies are attached after setSession(), so the first filling of the lists is not
        // counted.
        QSignalSpy rowEdits(cockpit->planRows(), &QAbstractItemModel::dataChanged);
        QSignalSpy rowResets(cockpit->planRows(), &QAbstractItemModel::modelReset);
        QSignalSpy stripEdits(cockpit->phaseStrip(), &QAbstractItemModel::dataChanged);
        QSignalSpy sectionResets(screen.stepSections(), &QAbstractItemModel::modelReset);
        QSignalSpy label(cockpit, &ReviewCockpit::primaryLabelChanged);
        // The step list opens: the screen has news, the cockpit's rows and texts stay as they are.
        QSignalSpy changed(&screen, &ReviewScreenModel::changed);
        screen.showAllSteps();
        QVERIFY(changed.count() > 0);
        QCOMPARE(rowEdits.count(), 0);
        QCOMPARE(stripEdits.count(), 0);
        QCOMPARE(label.count(), 0);
        // A lever flips: its row changes in place, nothing else moves.
        const bool before = f.settings.publishing()->autoExportMusicBed();
        // The position in shownSteps() is also the row in the model, which lets the test name the
        // exact row that may change.
        const int musicBed = int(CockpitPlan::shownSteps().indexOf(CockpitPlan::Step::musicBed));
        screen.togglePlanStep(int(CockpitPlan::Step::musicBed));
        QCOMPARE(rowEdits.count(), 1);
        QCOMPARE(rowEdits.at(0).at(0).toModelIndex().row(), musicBed);
        QCOMPARE(cockpit->planRows()->get(musicBed).value(u"checked"_s).toBool(), !before);
        QCOMPARE(rowResets.count(), 0);
        QCOMPARE(stripEdits.count(), 0);
        QCOMPARE(sectionResets.count(), 0);
        QCOMPARE(screen.stepSections()->rowCount(), CutPhases::all().size());
        // Without a session the cockpit shows nothing of the last one.
        screen.setSession(nullptr);
        QVERIFY(cockpit->clipName().isEmpty());
        QCOMPARE(cockpit->planRows()->rowCount(), 0);
        QVERIFY(cockpit->primaryLabel().isEmpty());
        QCOMPARE(screen.stepSections()->rowCount(), 0);
    }

    void anApprovedCutWithoutRenderWaitsForTheExport()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session =
            f.make(test::ScreenFixture::approved(withGrade(cuts::document(cuts::threeSegments()))));
        ReviewScreenModel screen;
        screen.setSession(session.get());
        // The approval is read from disk asynchronously. Until it has arrived, the counter would
        // not yet stand at export.
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        QCOMPARE(screen.cockpit()->stepCounterText(), u"Step 6 of 8"_s);
        QCOMPARE(screen.cockpit()->primaryLabel(), u"Continue at export"_s);
        QVERIFY(screen.cockpit()->showsReapprove());

        const QVariantList strip = recordsOf(screen.cockpit()->phaseStrip());
        // Export is index 5, so segments 0 to 5 are filled, six in all, and segment 5 alone is the
        // current one.
        for (int i = 0; i < strip.size(); ++i) {
            QCOMPARE(entry(strip, i).value(u"filled"_s).toBool(), i <= 5);
            QCOMPARE(entry(strip, i).value(u"current"_s).toBool(), i == 5);
        }
        QCOMPARE(entry(strip, 5).value(u"accessibleValue"_s).toString(), u"current step"_s);

        const QVariantList sections = recordsOf(screen.stepSections());
        QCOMPARE(sections.size(), 8);
        // Indexes 6 and 7 are enhance and publish, the two steps that depend on a render. Each
        // carries the callout as long as there is none.
        for (int i = 0; i < sections.size(); ++i)
            QCOMPARE(entry(sections, i).value(u"showsExportFirst"_s).toBool(), i == 6 || i == 7);
        // Index 4 is the approval, which has no sheet and therefore no row that opens one.
        QCOMPARE(entry(sections, 4).value(u"hasAdjustRow"_s).toBool(), false);

        // "Go to export" opens the export sheet where the column stands.
        screen.openAdjustSheet(int(CutPhase::exportPhase));
        // The open sheet is known by its phase number, and -1 means that no sheet is open. Opening
        // one leaves the cockpit where it is.
        QCOMPARE(screen.adjustSheetPhase(), int(CutPhase::exportPhase));
        QCOMPARE(screen.adjustSheetTitle(), u"Adjust Export"_s);
        QVERIFY(!screen.isInStack());

        // The export's jump to the approval closes the sheet and opens the list at the approval.
        screen.jumpToApprove();
        QCOMPARE(screen.adjustSheetPhase(), -1);
        QVERIFY(screen.isInStack());
        // Besides switching to the list, the jump leaves this flag set. No view exists in this
        // test.
        QVERIFY(screen.pendingApproveJump());
    }

    void adjustAtTheApprovalOpensTheCutLevel()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make(withGrade(cuts::document(cuts::threeSegments())));
        ReviewScreenModel screen;
        screen.setSession(session.get());
        // The grade is what brings the session to the approval. Without it the redirection to the
        // cut level would not be exercised.
        QCOMPARE(session->currentPhase(), CutPhase::freigabe);
        screen.adjustFromCockpit();
        QCOMPARE(screen.adjustSheetPhase(), int(CutPhase::grad));
        // The approval has no sheet of its own.
        screen.closeAdjustSheet();
        // The previous sheet is closed first, so that -1 afterwards shows that the request for the
        // approval was refused and not that an old sheet was left open.
        screen.openAdjustSheet(int(CutPhase::freigabe));
        QCOMPARE(screen.adjustSheetPhase(), -1);
    }

    void keepMoreShowsForScreencastDemosOnly_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("shows");
        QTest::newRow("screencast demo") << u"screencast-demo"_s << true;
        QTest::newRow("talking head") << u"talking-head"_s << false;
        QTest::newRow("none") << QString() << false;
    }
    void keepMoreShowsForScreencastDemosOnly()
    {
        QFETCH(QString, profile);
        QFETCH(bool, shows);
        test::ScreenFixture f;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        // For the empty row the key is left out of the document, so that row covers a cut without
        // a profile and not one with an empty name.
        if (!profile.isEmpty())
            cut["audit"]["content_profile"] = profile.toStdString();
        std::unique_ptr<ReviewSession> session = f.make(cut);
        ReviewScreenModel screen;
        screen.setSession(session.get());
        QCOMPARE(screen.showsKeepMore(), shows);
    }

    // The source is checked asynchronously when the screen appears and installed only if the file
    // can be read. The test follows this through leaving, leaving early, ending and a missing
    // file.
    void thePreviewGetsOnlyAReadableSourceWhileShown()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session.get());
        QVERIFY(screen.previewSource().isEmpty());
        screen.appear();
        QTRY_COMPARE(screen.previewSource(), QUrl::fromLocalFile(f.sourcePath()));

        // Leaving drops the source, and a check still out when the screen went installs nothing.
        screen.disappear();
        QVERIFY(screen.previewSource().isEmpty());
        // Leaves at once, while the check may still be running. Its late answer must not bring the
        // source back to a screen that has gone.
        screen.appear();
        screen.disappear();
        // The check has answered and its answer has been delivered.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(screen.previewSource().isEmpty());

        // The screen itself going keeps the source, which its player goes with.
        screen.appear();
        // Awaiting the load makes sure that a source is installed before end() is called; with
        // none there, the missing signal would prove nothing.
        test::await(screen.loadSourceItem());
        QCOMPARE(screen.previewSource(), QUrl::fromLocalFile(f.sourcePath()));
        QSignalSpy sourceChanges(&screen, &ReviewScreenModel::previewSourceChanged);
        // Unlike disappear(), end() leaves the source alone and sends no change signal.
        screen.end();
        QCOMPARE(sourceChanges.count(), 0);
        screen.disappear();

        // With the file gone, the same call finishes without installing anything.
        QVERIFY(QFile::remove(f.sourcePath()));
        screen.appear();
        test::await(screen.loadSourceItem());
        QVERIFY(screen.previewSource().isEmpty());
    }

    // --- The views, offscreen ---

    // Covered by another view, the screen pauses its player and keeps its source: taking the
    // source would stop the player and wait on the GUI thread until its pipeline stands still.
    void aHiddenScreenPausesItsPlayerAndKeepsItsSource()
    {
        test::ScreenFixture f;
        // The fixture's file has to go first: ffmpeg does not overwrite an existing output without
        // being told to, and with -nostdin it cannot ask, so it would exit with an error.
        QVERIFY(QFile::remove(f.sourcePath()));
        // A real clip is needed because the player has to reach its playing state: 20 seconds of
        // plain red at 25 frames a second, small enough to encode quickly and long enough not to
        // end during the test.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                             u"color=c=red:s=160x90:r=25:d=20"_s, u"-c:v"_s, u"libx264"_s,
                                             u"-pix_fmt"_s, u"yuv420p"_s, f.sourcePath()}),
                 0);
        std::unique_ptr<ReviewSession> session = f.make();
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        auto *player = view.scene.root()->findChild<QMediaPlayer *>();
        QVERIFY(player);
        const QUrl source = QUrl::fromLocalFile(f.sourcePath());
        QTRY_COMPARE(player->source(), source);
        player->play();
        // Starting the media backend can take longer than the usual five seconds of a retry, so
        // this wait may last up to a minute.
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 60000);

        // Hiding the root item stands for another view covering the screen.
        view.scene.root()->setVisible(false);
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
        QCOMPARE(player->source(), source);
        QCOMPARE(view.model()->previewSource(), source);

        // Shown again, the same source stands, checked anew.
        view.scene.root()->setVisible(true);
        test::await(view.model()->loadSourceItem());
        QCOMPARE(player->source(), source);
        // Coming back does not resume playback; the player stays paused until someone starts it.
        // The same source must also not be set anew, as that would lose the position.
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
    }

    void theCockpitShowsTheClipAndOneAction()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        QVERIFY(view.shown(u"review.cockpit"_s));
        QCOMPARE(view.text(u"cockpit.stepCounter"_s), u"Step 2 of 8"_s);
        QCOMPARE(view.text(u"cockpit.primary"_s), u"Go: through to approval"_s);
        QCOMPARE(view.text(u"cockpit.foot"_s),
                 u"The run stops at approval. Nothing is rendered or uploaded without you."_s);
        QVERIFY(!view.shown(u"cockpit.reapprove"_s));
        // No Copilot yet: its place stays empty.
        QVERIFY(!view.shown(u"review.copilotSide"_s));
        QVERIFY(!view.shown(u"review.copilotFloating"_s));
        view.shoot(u"review-cockpit.png"_s);

        view.click(u"cockpit.allSteps"_s);
        // The list appears through bindings in the scene, so its arrival is waited for. Once it is
        // there, the cockpit must already be hidden.
        QTRY_VERIFY(view.shown(u"review.stack"_s));
        QVERIFY(!view.shown(u"review.cockpit"_s));
        QVERIFY(view.find(u"reviewStack.step.7"_s));
        // Uses find() on purpose: the approval's adjust row must not exist at all, not merely be
        // hidden.
        QVERIFY(!view.find(u"adjustRow.4"_s));
        view.shoot(u"review-stack.png"_s);

        view.click(u"reviewStack.backToCockpit"_s);
        QTRY_VERIFY(view.shown(u"review.cockpit"_s));
    }

    void theApprovedCockpitAndStackPointAtTheExport()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session =
            f.make(test::ScreenFixture::approved(withGrade(cuts::document(cuts::threeSegments()))));
        // The approval is awaited before the view is built, so the texts below can be compared
        // directly.
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        QCOMPARE(view.text(u"cockpit.stepCounter"_s), u"Step 6 of 8"_s);
        QCOMPARE(view.text(u"cockpit.primary"_s), u"Continue at export"_s);
        QVERIFY(view.shown(u"cockpit.reapprove"_s));
        view.shoot(u"review-cockpit-approved.png"_s);

        // The choice between cockpit and list lives in the session, so setting it there is enough
        // to switch the view.
        session->setInStack(true);
        QTRY_VERIFY(view.shown(u"review.stack"_s));
        QQuickItem *publish = view.find(u"reviewStack.step.7"_s);
        QVERIFY(publish);
        // The search starts inside the publish step, because the enhance step has a callout with
        // the same purpose and a search over the whole window could find that one.
        QQuickItem *callout = test::ViewScene::findItem(publish, u"exportFirst"_s);
        QVERIFY(callout && callout->isVisible());
        view.shoot(u"review-stack-approved.png"_s);

        // A render lands: the sections change in place, what the user looks at stays put.
        const QPointer<QQuickItem> shownPublish = publish;
        const QPointer<QQuickItem> shownCallout = callout;
        const QPointer<QQuickItem> exportStep = view.find(u"reviewStack.step.5"_s);
        QVERIFY(test::writeFile(f.editDir() + u"/render.mp4"_s, "frames"));
        test::await(session->refreshArtifactFacts());
        // The wait ends when the callout is hidden or gone. The next line then rules out the
        // second case, so together they demand that it was hidden and kept.
        QTRY_VERIFY(!shownCallout || !shownCallout->isVisible());
        QVERIFY(shownPublish && shownCallout && exportStep);
        QCOMPARE(view.find(u"reviewStack.step.7"_s), shownPublish.data());
        QCOMPARE(view.find(u"reviewStack.step.5"_s), exportStep.data());
    }

    // The quick tour's pause and export places are the step list's pause and export sections.
    void thePauseAndExportStepsAreTourPlaces()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        session->setInStack(true);
        QTRY_VERIFY(view.shown(u"review.stack"_s));
        // Passing false looks up an existing attachment without creating one, so the search itself
        // cannot turn an item into a tour place. None is returned for a missing item, for one
        // without an attachment and for one attached as None.
        const auto anchorOf = [&view](const QString &name) {
            QQuickItem *item = view.find(name);
            auto *attached = item ? qobject_cast<tour::TourAnchorAttached *>(
                                        qmlAttachedPropertiesObject<tour::Tour>(item, false))
                                  : nullptr;
            return attached ? attached->anchor() : tour::TourAnchorID::None;
        };
        QCOMPARE(anchorOf(u"reviewStack.step.2"_s), tour::TourAnchorID::PauseMap);
        QCOMPARE(anchorOf(u"reviewStack.step.5"_s), tour::TourAnchorID::ExportSection);
        QCOMPARE(anchorOf(u"reviewStack.step.1"_s), tour::TourAnchorID::None);
    }

    void everyAdjustSheetOpens_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("pane");
        // There are eight phases but seven rows, as the approval has no sheet. The second column
        // is the name of an item that has to be found once the sheet is open.
        QTest::newRow("profile") << int(CutPhase::profil) << u"adjust.contentProfile"_s;
        QTest::newRow("cut level") << int(CutPhase::grad) << u"adjust.cutGrade"_s;
        QTest::newRow("pauses") << int(CutPhase::pausen) << u"adjust.pauses"_s;
        QTest::newRow("noise") << int(CutPhase::stoergeraeusche) << u"adjust.anomalyScanBar"_s;
        QTest::newRow("export") << int(CutPhase::exportPhase) << u"adjust.export"_s;
        QTest::newRow("enhance") << int(CutPhase::aufwerten) << u"adjust.enhance"_s;
        QTest::newRow("publish") << int(CutPhase::publish) << u"review.publishCard"_s;
    }
    void everyAdjustSheetOpens()
    {
        QFETCH(int, phase);
        QFETCH(QString, pane);
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make(withGrade(cuts::document(cuts::threeSegments())));
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        view.model()->openAdjustSheet(phase);
        QTRY_VERIFY(view.find(pane));
        // fromInt() gives an optional. It can be dereferenced here because the numbers in the rows
        // come from the enum itself.
        QCOMPARE(view.text(u"sheetTitle"_s), CockpitTexts::adjustSheetTitle(*CutPhases::fromInt(phase)));
        // The phase number in the file name keeps one row's picture from replacing another's.
        view.shoot(u"review-sheet-%1.png"_s.arg(phase));

        // Closing starts in the QML sheet and has to reach the model, which then reports -1.
        view.click(u"sheetClose"_s);
        QTRY_COMPARE(view.model()->adjustSheetPhase(), -1);
    }

    // The sheet's cut level is the one a person changes: picking a level offers Apply, and Apply
    // starts the re-run, holding the other panes until it ends.
    void theCutLevelSheetAppliesAPickedLevel()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make(withGrade(cuts::document(cuts::threeSegments())));
        QVERIFY(test::writeFile(f.editDir() + u"/transcript.json"_s, "{\"words\": []}"));
        ScreenView view(session.get());
        QVERIFY(view.scene.root());
        view.model()->openAdjustSheet(int(CutPhase::grad));
        QTRY_VERIFY(view.find(u"adjust.cutGrade"_s));
        QQuickItem *pane = view.find(u"adjust.cutGrade"_s);
        QVERIFY(pane->isEnabled());
        QQuickItem *apply = test::ViewScene::findItem(pane, u"applyButton"_s);
        // The segments are found by position; the check after the click confirms that segment2 is
        // the aggressive level.
        QQuickItem *aggressive = test::ViewScene::findItem(pane, u"segment2"_s);
        QVERIFY(apply && aggressive);
        // Nothing has been picked yet, so there is nothing to apply.
        QVERIFY(!apply->isEnabled());

        // The helper calls below would go through on a disabled item too, so the enabled state is
        // checked first.
        QVERIFY(aggressive->isEnabled());
        QMetaObject::invokeMethod(aggressive, "clicked");
        QCOMPARE(session->cutGradeModel()->selectedGrade(), EngineClient::CutGrade::aggressive());
        QTRY_VERIFY(apply->isVisible() && apply->isEnabled());
        view.shoot(u"review-sheet-cut-level-picked.png"_s);

        QMetaObject::invokeMethod(apply, "clicked");
        QTRY_VERIFY(session->cutGradeModel()->hasRunningJob());
        QVERIFY(!view.model()->heldText().isEmpty());
        // The pane that started the run stays usable, or the cancel button inside it could not be
        // pressed.
        QVERIFY(pane->isEnabled());
        QVERIFY(test::ViewScene::findItem(pane, u"cancelButton"_s)->isVisible());

        // The step writes the tighter cut; the sheet shows its length and the level as applied.
        QQuickItem *remaining = test::ViewScene::findItem(pane, u"remainingText"_s);
        QCOMPARE(remaining->property("text").toString(), u"0:20"_s);
        // Keeps 0 to 10 and 25 to 30, that is 10 plus 5 seconds, and drops the 15 in between. The
        // remaining length must therefore go from 0:20 to 0:15.
        cuts::Json tighter = withGrade(cuts::document(
            cuts::Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 25, nullptr),
                               cuts::segment(true, 25, 30, {10, 19})})));
        tighter["audit"]["cut_grade"] = "aggressive";
        f.stageCut(tighter);
        f.releaseEngine();
        QTRY_VERIFY(!session->cutGradeModel()->hasRunningJob());
        QTRY_COMPARE(remaining->property("text").toString(), u"0:15"_s);
        QVERIFY(session->cutGradeModel()->appliedGrade() == EngineClient::CutGrade::aggressive());
        // The picked level is now the applied one, so Apply stays in place but is disabled again.
        QVERIFY(apply->isVisible() && !apply->isEnabled());
        QVERIFY(view.model()->heldText().isEmpty());
        view.shoot(u"review-sheet-cut-level-applied.png"_s);
    }

    void aNarrowScreenFloatsTheCopilot()
    {
        test::ScreenFixture f;
        std::unique_ptr<ReviewSession> session = f.make();
        ScreenView view(session.get(), {900, 700});
        QVERIFY(view.scene.root());
        // A plain rectangle takes the Copilot's place, as this test is about where the panel goes
        // and not about what is in it.
        QQmlComponent panel(view.scene.engine());
        panel.setData("import QtQuick\nRectangle { objectName: \"copilotStandIn\"; color: \"#d0d8e0\" }",
                      QUrl());
        view.scene.root()->setProperty("copilotPanel", QVariant::fromValue(&panel));
        view.model()->setCopilotVisible(true);
        QTRY_VERIFY(view.shown(u"review.copilotFloating"_s));
        // 900 is below the limit of 960, so the panel floats, and 42 percent of 900 would be 378,
        // which is cut to 340.
        QCOMPARE(view.find(u"review.copilotFloating"_s)->width(), 340.0);
        QVERIFY(!view.shown(u"review.copilotSide"_s));
        view.shoot(u"review-narrow-copilot.png"_s);

        // Widening the same screen past the limit must move the panel to the side, where it has a
        // fixed place 320 wide, without the screen being opened again.
        view.scene.root()->setWidth(1200);
        QTRY_VERIFY(view.shown(u"review.copilotSide"_s));
        QVERIFY(!view.shown(u"review.copilotFloating"_s));
        QCOMPARE(view.find(u"review.copilotSide"_s)->width(), 320.0);
    }
};

// The moc file included after this is needed because the class with Q_OBJECT is defined in a
// source file. Without it the class's meta-object code would be missing when linking.
LUMVARDE_TEST(ReviewScreenTest)
#include "ReviewScreenTest.moc"
