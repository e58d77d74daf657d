/*
 * Checks how the auto-cut queue hands its single slot to one run at a time, over fake pipeline
 * steps whose progress the test controls. A typical test sets readiness statuses and settings,
 * attaches the readiness model, enqueues projects and reads the phase of their runs. The verdict
 * of enqueue() and cancel() can often be read at once, while steps, finishes and the release of
 * the slot come through the event loop and are awaited with QTRY macros. Where the edit folder
 * matters, EDLWriteGate is asked who may write, since a run holds the folder for as long as it
 * holds the slot.
 */
#include "../cut/FakeBrain.h"
#include "QueueFixture.h"
#include "RerunFixture.h"
#include "TestMain.h"

#include "autocut/AutoCutQueue.h"
#include "pipeline/JobManager.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "readiness/ReadinessCopy.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;
using Kind = AutoCutRun::Phase::Kind;

// The queue's slot, gates and lifetimes of runs, over scripted proposal steps.
namespace {

// Another allowed assistant may stand in; it finds none when asked.
struct MayFallBack : VisionFallback
{
    // This answer alone changes the wording of a notice before the start; resolve() comes into
    // play only when someone really asks for a replacement.
    bool mayFallBack() const override { return true; }
    QCoro::Task<std::optional<cut::VisionResolution>> resolve(std::function<bool()>) override
    {
        co_return std::optional<cut::VisionResolution>();
    }
};

} // namespace

// Fixtures are local to a test, so no queue, setting or status carries over to the next one.
// isPhase() takes a null run as a plain "no", so the result of queue->run() can be passed in
// without a check and a missing run fails the test instead of crashing it.
class AutoCutQueueTest : public QObject
{
    Q_OBJECT

    static bool isPhase(AutoCutRun *run, Kind kind) { return run && run->phaseValue().kind == kind; }

private Q_SLOTS:
    // Shows that enqueue() and starting are separate: the run is accepted and gets a place, but
    // stays there until attach() supplies the readiness model.
    void nothingStartsUntilTheGatesAreAttached()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QCOMPARE(run->phaseValue(), AutoCutRun::Phase::queued(1));
        // A waiting run does not claim the folder yet, so interactive edits of the project stay
        // possible while it is in line.
        QVERIFY(!project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));

        // attach() itself lets the queue move on. The phase is read directly after it, without a
        // turn of the event loop, so the start has to happen inside the call.
        f.queue->attach(&f.readiness);
        QVERIFY(isPhase(run, Kind::proposing));
        // The run holds the folder against interactive writers from its start.
        QVERIFY(project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));
        // The gate judges by owner: the same folder that is closed to the surface is open to the
        // run that holds it, identified by its run id.
        QVERIFY(
            !project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::run(run->id())));
    }

    void threeClearRunsTakeTheirPlaces()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        // The first project takes the slot, and places count only those behind it: a is proposing,
        // b has place 1, c has place 2.
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s), c = f.project(u"c"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(c, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(isPhase(f.queue->run(a.id()), Kind::proposing));
        QCOMPARE(f.queue->run(b.id())->phaseValue(), AutoCutRun::Phase::queued(1));
        QCOMPARE(f.queue->run(c.id())->phaseValue(), AutoCutRun::Phase::queued(2));
        QCOMPARE(AutoCutQueue::Copy::sidebarWaiting(2), u"waiting, place 2"_s);
        QCOMPARE(AutoCutQueue::Copy::queued(1), u"Waiting, place 1 in line. Starts by itself."_s);

        // A second run for a project with an unfinished one is refused and changes nothing.
        AutoCutRun *bRun = f.queue->run(b.id());
        QVERIFY(!f.queue->enqueue(b, AutoCutRun::Mode::autoCut, false, true));
        // The same object is still there, and it was not switched to the autoCut mode that the
        // refused call asked for.
        QCOMPARE(f.queue->run(b.id()), bRun);

        // Cancelling a waiting run finishes it and moves the ones behind it up.
        f.queue->cancel(b.id());
        // A waiting run has no job to stop, so its cancel is complete when the call returns and no
        // waiting is needed.
        QCOMPARE(bRun->phaseValue(),
                 AutoCutRun::Phase::finished(AutoCutRun::Outcome::of(AutoCutRun::Outcome::Kind::cancelled)));
        // The project leaves the order at once, but its finished run can still be looked at until
        // another one replaces it.
        QVERIFY(!f.queue->order().contains(b.id()));
        QCOMPARE(f.queue->run(c.id())->phaseValue(), AutoCutRun::Phase::queued(1));
        QVERIFY(!bRun->liveStage());

        // After its finish a project may be queued again; the new run replaces the old one.
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        // Only the addresses are compared, so nothing is read through the old pointer after its
        // run was replaced.
        QVERIFY(f.queue->run(b.id()) != bRun);
        // The project does not get its old place back: c moved up to 1, so b joins behind it at 2.
        QCOMPARE(f.queue->run(b.id())->phaseValue(), AutoCutRun::Phase::queued(2));
    }

    void aQueueHeldForQuitStartsNothingMore()
    {
        test::QueueFixture f;
        f.scriptSteps(true, true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        // The job must be running before the cancel, or there would be no child whose exit the
        // slot has to wait for.
        QTRY_VERIFY(run->jobManager()->hasRunningJob());
        // The video at work leaves the line on quitting just as the one behind it: both are named.
        QCOMPARE(f.queue->waitingDisplayNames(), (QStringList{a.state.displayName, b.state.displayName}));

        // Quitting: the running cut is cancelled, and the one behind it must not start in its place
        // once the slot is free.
        f.queue->holdForQuit();
        f.queue->cancel(a.id());
        QTRY_VERIFY(run->isFinished());
        // With these scripted steps a cancelled child goes on until it is told to exit. Only then
        // are the folder and the slot let go, which the wait below observes through the write
        // gate.
        f.steps->exitChildren();
        QTRY_VERIFY(
            !project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));
        // Pumping by hand gives the queue its best chance to start b with the slot free. That b
        // still has place 1 is therefore due to the hold and not to a pump that had not come yet.
        f.queue->pump();
        QCOMPARE(f.queue->run(b.id())->phaseValue(), AutoCutRun::Phase::queued(1));
        QCOMPARE(f.queue->waitingDisplayNames(), QStringList{b.state.displayName});
    }

    void aBlockedRunGetsNoPlaceAndHoldsNobodyBack()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        project::Project gone = f.project(u"gone"_s);
        // Only this local copy is changed, before it is handed to enqueue(), so the run sees a
        // source path at which no file exists.
        gone.state.sourcePath = f.dir.filePath(u"nowhere.mov"_s);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(gone, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        // The blocked run was first in, yet a starts and b gets place 1: a blocked run neither
        // takes the slot nor counts in the places of the others.
        const AutoCutRun::Phase blocked = f.queue->run(gone.id())->phaseValue();
        QCOMPARE(blocked.kind, Kind::blocked);
        QCOMPARE(blocked.fix, readiness::FixAction::retry());
        QCOMPARE(blocked.reason,
                 u"The video is no longer where it was imported from. Connect its drive or put it "
                 u"back, then check again."_s);
        QVERIFY(isPhase(f.queue->run(a.id()), Kind::proposing));
        QCOMPARE(f.queue->run(b.id())->phaseValue(), AutoCutRun::Phase::queued(1));
    }

    // The fix column has three meanings: a null string expects a run that is not blocked, "-" a
    // blocked run that offers no fix, and anything else the name of the offered fix.
    void gatesBlockWithTheirFixes_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("speech");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<bool>("hasCut");
        QTest::addColumn<QString>("fix");
        QTest::addColumn<QString>("reason");
        const QString download = readiness::ReadinessCopy::speechModelMissing();
        // 0 ready, 1 needsAction, 2 working, 3 checking
        QTest::newRow("engine needs action") << 1 << 0 << true << false << u"retry"_s << u"engine broken"_s;
        // While the speech model is still being checked, the user's consent to the download
        // decides: without it the run blocks and offers the download, with it, as in the next row,
        // the run goes ahead.
        QTest::newRow("speech checking, not acknowledged")
            << 0 << 3 << false << false << u"downloadSpeechModel"_s << download;
        QTest::newRow("speech checking, acknowledged") << 0 << 3 << true << false << QString() << QString();
        QTest::newRow("speech model's own fix")
            << 0 << 1 << false << false << u"downloadSpeechModel"_s << u"model gone"_s;
        // A download under way blocks even with consent given, but there is nothing for the user
        // to do, so the reason comes without a fix.
        QTest::newRow("speech model working") << 0 << 2 << true << false << u"-"_s << u"downloading"_s;
        // The same state as in the row that blocks for lack of consent, except that the project
        // already has a cut; that alone lets it pass.
        QTest::newRow("a project with a cut skips the speech model")
            << 0 << 3 << false << true << QString() << QString();
    }
    void gatesBlockWithTheirFixes()
    {
        QFETCH(int, engine);
        QFETCH(int, speech);
        QFETCH(bool, acknowledged);
        QFETCH(bool, hasCut);
        QFETCH(QString, fix);
        QFETCH(QString, reason);
        // Turns a number from the table into a status. The action and the message are used only
        // where the kind carries them, so callers may pass them for a ready or checking status
        // too.
        const auto status = [](int kind, readiness::FixAction action, QString message) {
            switch (kind) {
            case 1:
                return readiness::ReadinessStatus::needsAction(std::move(action), std::move(message));
            case 2:
                return readiness::ReadinessStatus::working(std::move(message));
            case 3:
                return readiness::ReadinessStatus::checking();
            default:
                return readiness::ReadinessStatus::ready();
            }
        };
        test::QueueFixture f;
        f.scriptSteps(true);
        // Consent and statuses are in place before attach() and enqueue(), so the first evaluation
        // already sees the state of the row.
        f.settings.voice()->setSpeechModelDownloadAcknowledged(acknowledged);
        f.readiness.setStatus(readiness::ReadinessCheck::engine,
                              status(engine, readiness::FixAction::retry(), u"engine broken"_s));
        // The text matters only for kinds 1 and 2; for the others the lambda drops it.
        f.readiness.setStatus(readiness::ReadinessCheck::speechModel,
                              status(speech, readiness::FixAction::downloadSpeechModel(),
                                     speech == 1 ? u"model gone"_s : u"downloading"_s));
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s, hasCut);
        // A held re-run keeps a coordinated run going; its engine is a null one, so only the phase counts.
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        const AutoCutRun::Phase phase = f.queue->run(a.id())->phaseValue();
        // The test is for null and not for empty, which matches the QString() that the passing
        // rows put into the column.
        if (fix.isNull()) {
            QVERIFY2(phase.kind != Kind::blocked, qPrintable(phase.reason));
            return;
        }
        QCOMPARE(phase.kind, Kind::blocked);
        // A blocked phase without a fix is mapped to "-", so it cannot be mistaken for the null
        // string of the passing rows.
        QCOMPARE(phase.fix ? phase.fix->name() : u"-"_s, fix);
        QCOMPARE(phase.reason, reason);
    }

    // Two gates are closed at once and are opened one after the other. The run has to go from the
    // engine's reason to the speech model's fix and then to proposing, without a call to pump()
    // from the test.
    void observedGatesReevaluateWaitingRuns()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.settings.voice()->setSpeechModelDownloadAcknowledged(false);
        f.readiness.setStatus(readiness::ReadinessCheck::speechModel, readiness::ReadinessStatus::checking());
        f.readiness.setStatus(
            readiness::ReadinessCheck::engine,
            readiness::ReadinessStatus::needsAction(readiness::FixAction::retry(), u"no engine"_s));
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        // Both gates would block here, and the engine's reason is the one reported, so it is
        // evaluated before the speech model.
        QCOMPARE(run->phaseValue().reason, u"no engine"_s);

        f.readiness.setStatus(readiness::ReadinessCheck::engine, readiness::ReadinessStatus::ready());
        // Opening the first gate does not start the run; the next closed one takes over, still as
        // a blocked phase but with a new fix.
        QTRY_COMPARE(run->phaseValue().fix, readiness::FixAction::downloadSpeechModel());
        // The assistant alone re-evaluates nothing.
        f.readiness.setStatus(readiness::ReadinessCheck::assistant, readiness::ReadinessStatus::checking());
        // The consent is a setting and not a readiness status, so this shows that the queue
        // follows changes of the settings too.
        f.settings.voice()->setSpeechModelDownloadAcknowledged(true);
        QTRY_VERIFY(isPhase(run, Kind::proposing));
    }

    void aShortDiskBlocksWithTheMissingAmount()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        // Reads as: not enough room, 500,000,000 bytes short, on the volume named Media. The
        // missing amount has to come back unchanged in the fix, and the name in the reason.
        f.disk = AutoCutQueue::DiskVerdict{false, 500'000'000, u"Media"_s};
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        const AutoCutRun::Phase phase = f.queue->run(a.id())->phaseValue();
        QCOMPARE(phase.kind, Kind::blocked);
        QCOMPARE(phase.fix, readiness::FixAction::freeDiskSpace(500'000'000));
        QVERIFY2(phase.reason.startsWith(u"Not enough space on “Media”: free up "_s),
                 qPrintable(phase.reason));

        f.disk = AutoCutQueue::DiskVerdict{};
        // The verdict is a plain field of the fixture that announces no change, so the queue must
        // be pumped to ask for it again.
        f.queue->pump();
        QVERIFY(isPhase(f.queue->run(a.id()), Kind::proposing));
    }

    void aSourceReplacedByAnotherFileBlocks()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        project::Project a = f.project(u"a"_s);
        // The identity consists of the volume and the file size. Where the volume has none there
        // is nothing to compare, so the test is skipped.
        const auto identity = project::SourceRelinkService::identity(a.sourcePath());
        if (!identity)
            QSKIP("the volume of the temporary folder has no identity here");
        // Records the right volume but a size one byte larger than the file has, which is what the
        // project would hold if another file had since been put at the same path.
        a.state.sourceIdentity = project::SourceIdentity{identity->volumeUUID, identity->fileSize + 1};
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QCOMPARE(f.queue->run(a.id())->phaseValue().fix, readiness::FixAction::retry());
    }

    // Follows one run from its held first step to the proposal and then checks what it must leave
    // behind: a reload notice for its project, an open folder and a slot that goes to the next in
    // line.
    void proposeOnlyEndsProposedAndFreesTheSlot()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s, true), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        // The run now stands in its first step, held there by the script, so its live stage can be
        // read without a race.
        QTRY_COMPARE(run->liveStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        // The flag is cleared before the release, so the transcription of b does not stop at the
        // same point afterwards.
        f.steps->steps[u"transcribe"_s].holds = false;
        f.steps->release();
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(run->phaseValue().outcome, AutoCutRun::Outcome::of(AutoCutRun::Outcome::Kind::proposed));
        QVERIFY(!run->liveStage());
        QVERIFY(run->chain()->succeeded());
        QCOMPARE(run->chain()->percent(), 100.0);
        QVERIFY(f.reloads.contains(a.id().text()));
        // Since nothing holds the steps any more, b may already be through when the condition is
        // next checked; either phase shows that it got the slot.
        QTRY_VERIFY(isPhase(f.queue->run(b.id()), Kind::proposing) || f.queue->run(b.id())->isFinished());
        QVERIFY(!project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));
    }

    // A rewrite of the cut that runs when the run claims the folder ends before the run's first
    // step, so neither overwrites the other.
    void aRunStartsAfterARewriteThatWasUnderWay()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s, true);
        // The lease is taken as the surface before the run is enqueued and plays the part of a
        // rewrite that is still at work. The labels name what is being written.
        std::optional<project::EDLWriteGate::Lease> level = test::await(project::CutRegistry::lease(
            support::EditFolder(a.editDirPath()), project::EDLWriteGate::Owner::surface(),
            {u"cutGrade"_s, u"the cut level"_s}));
        QVERIFY(level);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        // The run takes the slot and shows as proposing although the lease is still out; what has
        // to wait is its first step.
        QTRY_VERIFY(isPhase(run, Kind::proposing));
        // Already now others are told that the folder belongs to a run, not that the cut level is
        // being written, so no further rewrite can slip in ahead of the run.
        QCOMPARE(project::EDLWriteGate::busyText(a.editDirPath()),
                 std::optional(project::EDLWriteGate::refusalText()));
        // The drive is due from the event loop; with the folder held it starts no step.
        QCoreApplication::processEvents();
        QVERIFY2(f.steps->calledSteps().isEmpty(), qPrintable(f.steps->calledSteps().join(u' ')));

        // Giving the lease back is what lets the run go on, and its first step starts without any
        // other prompt.
        level.reset();
        QTRY_COMPARE(run->liveStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        // The step is still held by its script, so the run is cancelled and awaited here and does
        // not remain under way when the fixture goes.
        f.queue->cancel(a.id());
        QTRY_VERIFY(run->isFinished());
    }

    // After a step of the run rewrote the cut, the folder's one document has read the new cut
    // and told its followers about the files beside it before the run's reload tick: an open
    // review follows from that alone.
    void aRewritingStepHasTheFolderFollowIt()
    {
        // Declared before the queue's fixture and therefore destroyed after it, so the engine
        // client handed to the queue does not lose its fixture first.
        test::RerunFixture engine;
        test::QueueFixture f;
        // The client is captured by value, and each request for an engine gets this same one, so
        // engine.runs() sees whatever the queue asks for.
        f.rebuild([&engine](AutoCutQueue::Dependencies &d) {
            d.makeEngine = [client = engine.client()] { return client; };
        });
        // With the judge skipped and automatic approval off, the run is expected to need the
        // engine just once, which the comparison with a single "start" confirms below.
        f.settings.autoCut()->setAutoCutSkipJudge(true);
        f.settings.autoCut()->setAutoCutAutoApprove(false);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s, true);
        // The cut that the engine's step will write. The changed grade goes into its bytes, and
        // thereby into the revision computed from them.
        test::cuts::Json next = test::cuts::document(test::cuts::threeSegments());
        next["audit"]["cut_grade"] = "standard";
        QVERIFY(engine.writeNext(next));
        const QString expected = project::CutDocument::revisionOf(test::cuts::bytes(next));

        // The folder's document is shared, so this handle sees the same revision that a review of
        // the project would follow.
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(a.editDirPath());
        // Reads the cut that is on disk first. Otherwise the document could reach the expected
        // revision by its first load and not by following the run.
        test::await(cut->refresh());
        QVERIFY(cut->revision() != expected);
        QSignalSpy folder(cut.get(), &project::CutDocument::folderChanged);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QStringList seenAtTick;
        qsizetype folderNoticesAtTick = 0;
        // The values are taken inside the signal, because the order is the point: checked after
        // the run's end, they would also be right if the document had caught up only after the
        // tick.
        connect(run, &AutoCutRun::reloadTickChanged, this, [&] {
            seenAtTick.append(cut->revision());
            folderNoticesAtTick = folder.count();
        });
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(engine.runs(), QStringList{u"start"_s});
        // value(0) gives an empty string when no tick came, so that case fails the comparison
        // instead of reading past the end of the list.
        QCOMPARE(seenAtTick.value(0), expected);
        QVERIFY(folderNoticesAtTick >= 1);
        QVERIFY(f.reloads.contains(a.id().text()));
    }

    void aFailedCutDecisionNamesItsStep()
    {
        test::QueueFixture f;
        // The step reports its failure as a line of JSON on its output. "fatal" is true, so the
        // run has to end there, and the step named in the event is the one expected in the
        // outcome.
        f.steps->steps[u"cut_decision"_s].lines = {
            uR"({"event":"error","step":"cut_decision","fatal":true,"message":"broken"})"_s};
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(run->phaseValue().outcome.kind, AutoCutRun::Outcome::Kind::failed);
        QCOMPARE(run->phaseValue().outcome.step, u"cut_decision"_s);
    }

    // No output is scripted for the steps. The run must fail when it reads the proposal, and its
    // outcome says "load" and not the name of a pipeline step.
    void anUndecodableProposalFailsToLoad()
    {
        test::QueueFixture f;
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(run->phaseValue().outcome.kind, AutoCutRun::Outcome::Kind::failed);
        QCOMPARE(run->phaseValue().outcome.step, u"load"_s);
        // The coordinator belongs to the part after a loaded proposal, so a run that fails to load
        // must not have created one.
        QVERIFY(!run->coordinator());
    }

    // Finished and stopped are two different moments: the run reports its cancel at once, while
    // the slot, the folder and the job remain taken until the child has exited. Starting b in
    // between would put two jobs to work side by side.
    void aCancelledRunKeepsTheSlotUntilItsJobStops()
    {
        test::QueueFixture f;
        f.scriptSteps(true, true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QTRY_VERIFY(run->jobManager()->hasRunningJob());
        f.queue->cancel(a.id());
        // The chain's cancel handle reached the running step.
        QVERIFY(run->chain()->cancelled());
        // The script notes which step was cancelled through its handle, so this shows that the
        // cancel reached the step itself and did not merely change the run's phase.
        QCOMPARE(f.steps->cancelledByHandle, QStringList{u"transcribe"_s});
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(run->phaseValue().outcome.kind, AutoCutRun::Outcome::Kind::cancelled);
        // Its child has not exited: the slot and the folder stay taken.
        QVERIFY(run->jobManager()->hasRunningJob());
        QCOMPARE(f.queue->run(b.id())->phaseValue(), AutoCutRun::Phase::queued(1));
        QVERIFY(project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));
        // A cap was set for the child that is still running, so a job that never ends cannot keep
        // the slot for good.
        QCOMPARE(f.cap->armed, 1);

        // The exit of the child lets go of everything together: b starts, and the folder of a is
        // open to the surface again.
        f.steps->exitChildren();
        QTRY_VERIFY(isPhase(f.queue->run(b.id()), Kind::proposing));
        QVERIFY(!project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::surface()));
    }

    // The same project is queued twice here, so the slot has to remember the old run's job even
    // after queue->run() gives back the new run.
    void aReplacedRunKeepsTheSlotUntilItsJobStops()
    {
        test::QueueFixture f;
        f.scriptSteps(true, true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *old = f.queue->run(a.id());
        QTRY_VERIFY(old->jobManager()->hasRunningJob());
        f.queue->cancel(a.id());
        // Only the finish is awaited and not the exit of the child; enqueue() would refuse a
        // project whose run is unfinished.
        QTRY_VERIFY(old->isFinished());

        // Queued again while the old child still shuts down: the new run waits for it.
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *again = f.queue->run(a.id());
        QVERIFY(again != old);
        // Nobody else is in line, yet the new run has to wait at place 1: what occupies the slot
        // is the job of the run it replaced.
        QCOMPARE(again->phaseValue(), AutoCutRun::Phase::queued(1));
        f.steps->exitChildren();
        QTRY_VERIFY(isPhase(again, Kind::proposing));
        // The folder has passed to the new run. Owners are told apart by run and not by project,
        // so the old run's hold would have refused this one.
        QVERIFY(
            !project::EDLWriteGate::refusal(a.editDirPath(), project::EDLWriteGate::Owner::run(again->id())));
    }

    void theStopCapFreesTheSlotOfAJobThatNeverStops()
    {
        test::QueueFixture f;
        f.scriptSteps(true, true);
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QTRY_VERIFY(run->jobManager()->hasRunningJob());
        f.queue->cancel(a.id());
        QTRY_VERIFY(run->isFinished());
        // The fixture's cap does not run on time but only counts that it was armed; the test fires
        // it by hand and so needs no long wait.
        QTRY_COMPARE(f.cap->armed, 1);
        QVERIFY(!isPhase(f.queue->run(b.id()), Kind::proposing));

        // Must come before the cap fires: it lets this one critical message through and makes the
        // test fail if the message does not appear.
        QTest::ignoreMessage(
            QtCriticalMsg,
            "auto-cut: a cancelled run still reports a running job after the cap — freeing its slot");
        f.cap->fire();
        QTRY_VERIFY(isPhase(f.queue->run(b.id()), Kind::proposing));
        // The job still counts as running, so the slot was freed by the cap alone and not by a
        // child that ended after all.
        QVERIFY(run->jobManager()->hasRunningJob());
        // Still one: firing the cap did not arm it again for the same job.
        QCOMPARE(f.cap->armed, 1);
    }

    // The status numbers are 0 for ready, 1 for an assistant that must be set up, 2 for one that
    // only lacks its test, and 3 for checking. They differ from those of the gates' table above,
    // where 2 means working.
    void visionCheckNoticeByAssistantStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("frames");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("fix");
        QTest::newRow("ready with frames") << 0 << true << QString() << QString();
        // The assistant works, but without permission to send frames it cannot do a vision check,
        // so the fix offered is the permission and not the setup.
        QTest::newRow("ready without frames")
            << 0 << false
            << u"Runs without the vision check: the assistant may not receive video frames yet."_s
            << u"allowAssistant"_s;
        QTest::newRow("needs a key") << 1 << true << u"Runs without the vision check: no key"_s
                                     << u"setUpAssistant"_s;
        // A status that is still being checked has no message of its own, so the notice uses a
        // general sentence here; in the row before, it repeats the status's own reason.
        QTest::newRow("checking") << 3 << true
                                  << u"Runs without the vision check: the assistant is not set up yet."_s
                                  << u"setUpAssistant"_s;
        // Settings shows an assistant that only waits for its account test as ready: so does the cut.
        QTest::newRow("ready, test outstanding") << 2 << true << QString() << QString();
        QTest::newRow("ready, test outstanding, without frames")
            << 2 << false
            << u"Runs without the vision check: the assistant may not receive video frames yet."_s
            << u"allowAssistant"_s;
    }
    // The notice is worked out by a static function from the status and the frame permission
    // alone, so no queue or fixture is needed.
    void visionCheckNoticeByAssistantStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, frames);
        QFETCH(QString, reason);
        QFETCH(QString, fix);
        const readiness::ReadinessStatus assistant =
            status == 0 ? readiness::ReadinessStatus::ready()
            : status == 1
                ? readiness::ReadinessStatus::needsAction(readiness::FixAction::setUpAssistant(), u"no key"_s)
            : status == 2 ? readiness::ReadinessStatus::needsAction(readiness::FixAction::verifyAssistant(),
                                                                    u"Ready. Test once."_s)
                          : readiness::ReadinessStatus::checking();
        // An absent notice is compared as two empty strings, which is what the rows without a
        // notice hold.
        const auto notice = AutoCutQueue::visionCheckNotice(assistant, frames);
        QCOMPARE(notice ? notice->reason : QString(), reason);
        QCOMPARE(notice ? notice->fix.name() : QString(), fix);
    }

    void anotherAllowedAssistantIsNamedBeforeTheStart()
    {
        test::QueueFixture f;
        // Swaps one dependency of the queue: every project gets a fallback that is willing to step
        // in.
        f.rebuild([](AutoCutQueue::Dependencies &d) {
            d.makeVisionFallback = [](const project::ProjectId &) { return std::make_shared<MayFallBack>(); };
        });
        // Taken only after rebuild(), so that the reference is to the queue that works with the
        // changed dependencies.
        AutoCutQueue &queue = *f.queue;
        const project::Project a = f.project(u"a"_s);
        QVERIFY(queue.enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        // The queue was never attached here, so the notice is there as soon as the run is in line
        // and does not depend on a start.
        const auto notice = queue.run(a.id())->visionCheckNotice();
        QVERIFY(notice);
        QCOMPARE(notice->reason,
                 u"The chosen assistant is not ready. Another assistant you allowed may run the vision "
                 u"check when the cut starts."_s);
        QCOMPARE(notice->fix, readiness::FixAction::setUpAssistant());
        // A proposal-only run carries no notice.
        const project::Project b = f.project(u"b"_s);
        QVERIFY(queue.enqueue(b, AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(!queue.run(b.id())->visionCheckNotice());
    }

    void anAssistantOnlyWaitingForItsTestIsReady()
    {
        test::QueueFixture f;
        // Frames are switched on and the consent names the assistant, so the outstanding test is
        // the only thing left that could cause a notice.
        f.settings.assistant()->setCopilotSendsFrames(true);
        f.settings.assistant()->setCopilotCloudConsent({u"v4|claude|claude"_s});
        auto script = std::make_shared<test::BrainScript>();
        // The script is shared by value with the factories, so it stays alive for as long as a
        // brain may be made from it.
        f.rebuild([script](AutoCutQueue::Dependencies &d) {
            d.makeBrainProvider = [script](const project::ProjectId &) {
                return std::make_shared<test::FakeBrain>(script);
            };
            d.makeVisionFallback = [](const project::ProjectId &) { return std::make_shared<MayFallBack>(); };
        });
        // What the readiness model reports for a reachable assistant never tested for the account,
        // which Settings › Assistant shows as "Ready".
        f.readiness.setStatus(
            readiness::ReadinessCheck::assistant,
            readiness::ReadinessStatus::needsAction(readiness::FixAction::verifyAssistant(),
                                                    u"Ready. Test once that it answers."_s));
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        // The fallback makes this a sharper check: if the queue took the status for "not ready",
        // the notice about another allowed assistant would appear here.
        const auto notice = f.queue->run(a.id())->visionCheckNotice();
        QVERIFY2(!notice, qPrintable(notice ? notice->reason : QString()));
    }

    // Sending frames takes two things, the general switch and a consent entry for the assistant in
    // use. The first row has both and shows no notice; each of the others lacks one of them.
    void framesNeedTheCloudConsentOfTheAssistant_data()
    {
        QTest::addColumn<bool>("sendsFrames");
        QTest::addColumn<QStringList>("consent");
        QTest::addColumn<bool>("notice");
        QTest::newRow("allowed") << true << QStringList{u"v4|claude|claude"_s} << false;
        QTest::newRow("frames off") << false << QStringList{u"v4|claude|claude"_s} << true;
        // There is a consent, but it names another assistant, so it does not count for the one
        // that would get the frames.
        QTest::newRow("no consent for this assistant") << true << QStringList{u"v4|codex|codex"_s} << true;
    }
    void framesNeedTheCloudConsentOfTheAssistant()
    {
        QFETCH(bool, sendsFrames);
        QFETCH(QStringList, consent);
        QFETCH(bool, notice);
        test::QueueFixture f;
        f.scriptSteps(true);
        f.settings.assistant()->setCopilotSendsFrames(sendsFrames);
        f.settings.assistant()->setCopilotCloudConsent(consent);
        auto script = std::make_shared<test::BrainScript>();
        f.rebuild([script](AutoCutQueue::Dependencies &d) {
            d.makeBrainProvider = [script](const project::ProjectId &) {
                return std::make_shared<test::FakeBrain>(script);
            };
        });
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        const auto shown = f.queue->run(a.id())->visionCheckNotice();
        // The bool column only tells whether a notice is expected. The assistant's status is not
        // changed in this test, so any notice must offer the permission as its fix.
        QCOMPARE(shown.has_value(), notice);
        if (shown)
            QCOMPARE(shown->fix, readiness::FixAction::allowAssistant());
    }

    // Each row begins with one obstacle, the frame permission or the assistant itself, and the
    // test then clears it while the run already exists.
    void aNoticeFollowsTheAssistantAndTheFramePermission_data()
    {
        QTest::addColumn<bool>("sendsFrames");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("fix");
        QTest::newRow("frames allowed afterwards") << false << true << u"allowAssistant"_s;
        QTest::newRow("assistant verified afterwards") << true << false << u"setUpAssistant"_s;
    }
    void aNoticeFollowsTheAssistantAndTheFramePermission()
    {
        QFETCH(bool, sendsFrames);
        QFETCH(bool, reachable);
        QFETCH(QString, fix);
        test::QueueFixture f;
        f.scriptSteps(true);
        f.settings.assistant()->setCopilotSendsFrames(sendsFrames);
        f.settings.assistant()->setCopilotCloudConsent({u"v4|claude|claude"_s});
        auto script = std::make_shared<test::BrainScript>();
        f.rebuild([script](AutoCutQueue::Dependencies &d) {
            d.makeBrainProvider = [script](const project::ProjectId &) {
                return std::make_shared<test::FakeBrain>(script);
            };
        });
        f.readiness.setStatus(readiness::ReadinessCheck::assistant,
                              reachable ? readiness::ReadinessStatus::ready()
                                        : readiness::ReadinessStatus::needsAction(
                                              readiness::FixAction::setUpAssistant(), u"Not reachable"_s));
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QVERIFY(run->visionCheckNotice());
        QCOMPARE(run->visionCheckNotice()->fix.name(), fix);

        // The user carries out the fix elsewhere; the run's row must not keep offering it.
        QSignalSpy changed(run, &AutoCutRun::visionCheckNoticeChanged);
        // Both obstacles are cleared whatever the row: one call changes something and the other
        // repeats what was already so, which lets the two rows share this code.
        f.settings.assistant()->setCopilotSendsFrames(true);
        f.readiness.setStatus(readiness::ReadinessCheck::assistant, readiness::ReadinessStatus::ready());
        // The signal must have come by now, without the event loop having run, so a view that
        // shows the notice is told during the change itself.
        QVERIFY(!changed.isEmpty());
        const auto notice = run->visionCheckNotice();
        QVERIFY2(!notice, qPrintable(notice ? notice->reason : QString()));
    }

    // Fix and kind stay the same and only the wording changes, so a comparison by fix alone would
    // leave the outdated reason on display.
    void aNoticeTakesTheAssistantsNewReason()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        f.readiness.setStatus(readiness::ReadinessCheck::assistant,
                              readiness::ReadinessStatus::needsAction(readiness::FixAction::setUpAssistant(),
                                                                      u"Not reachable"_s));
        f.queue->attach(&f.readiness);
        const project::Project a = f.project(u"a"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        AutoCutRun *run = f.queue->run(a.id());
        QCOMPARE(run->visionCheckNotice()->reason, u"Runs without the vision check: Not reachable"_s);

        f.readiness.setStatus(
            readiness::ReadinessCheck::assistant,
            readiness::ReadinessStatus::needsAction(readiness::FixAction::setUpAssistant(), u"No API key"_s));
        QCOMPARE(run->visionCheckNotice()->reason, u"Runs without the vision check: No API key"_s);
    }

    // The queue is not attached, so both runs merely wait; the notice is decided while they are in
    // line.
    void aRunThatSkipsTheJudgeCarriesNoNotice()
    {
        test::QueueFixture f;
        f.scriptSteps(true);
        const project::Project a = f.project(u"a"_s), b = f.project(u"b"_s);
        QVERIFY(f.queue->enqueue(a, AutoCutRun::Mode::autoCut, false, true));
        // Serves as the control: with the judge in use the same kind of run does carry a notice,
        // so its absence for b comes from the setting.
        QVERIFY(f.queue->run(a.id())->visionCheckNotice());
        // Changed between the two calls, so b is the run whose notice is worked out with the judge
        // already skipped.
        f.settings.autoCut()->setAutoCutSkipJudge(true);
        QVERIFY(f.queue->enqueue(b, AutoCutRun::Mode::autoCut, false, true));
        QVERIFY(!f.queue->run(b.id())->visionCheckNotice());
    }
};

LUMVARDE_TEST(AutoCutQueueTest)
#include "AutoCutQueueTest.moc"
