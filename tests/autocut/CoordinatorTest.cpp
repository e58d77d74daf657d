#include "RerunFixture.h"
#include "TestMain.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/steps/AutoApproveStep.h"
#include "autocut/steps/CutLevelRerunStep.h"
#include "cut/ApproveModel.h"
#include "cut/PauseMapModel.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
#include "project/ProjectStore.h"
#include "review/AutoCutModels.h"
#include "support/UserDefaults.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;
using StateKind = AutoCutCoordinator::State::Kind;

namespace {

// A judge whose end the test scripts.
class ScriptedJudge final : public VisionJudge
{
public:
    // What state() reports once run has finished. Until then state() gives a default State, so a
    // test sets this before it calls start.
    State outcome;
    bool preFilter = false;
    int runs = 0;
    int cancels = 0;
    // Called while the judge runs; whether its handle was cancelled then.
    std::function<void()> during;
    bool sawCancelled = false;

    // Never suspends, so the whole body is done by the time the call returns to the coordinator.
    QCoro::Task<> run(support::CancellationToken cancel) override
    {
        ++runs;
        // The hook comes before the token is read, so a cancel made inside it shows up in
        // sawCancelled. Asking the token first would miss it.
        if (during)
            during();
        sawCancelled = cancel.isCancelled();
        m_state = outcome;
        co_return;
    }
    void cancel() override { ++cancels; }
    [[nodiscard]] State state() const override { return m_state; }
    [[nodiscard]] bool preFilterRan() const override { return preFilter; }
    [[nodiscard]] HeldEngineNotices engineNotices() const override { return {}; }
    [[nodiscard]] std::optional<QString> runNote() const override { return std::nullopt; }
    void setResolvedFallback(cut::VisionResolution) override {}
    [[nodiscard]] bool hasRunningJob() const override { return false; }

private:
    State m_state;
};

} // namespace

// The coordinator over a fixture cut, an engine that records its arguments and a scripted judge.
class CoordinatorTest : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Members are built in this order and the later ones need the earlier: the settings path
        // comes from the fixture's folder, and settings and factors wrap defaults. Destruction
        // runs backwards, so the coordinator goes before the models, registry and store it works
        // with.
        test::RerunFixture fixture;
        // The file lies next to the edit folder, not in it. Settings and factors share this one
        // object.
        std::shared_ptr<UserDefaults> defaults =
            UserDefaults::atPath(fixture.editDir() + u"/../settings.json"_s);
        preferences::Settings settings{defaults};
        pipeline::PipelineFactorStore factors{defaults};
        project::ProjectStore store;
        ActiveJobRegistry registry;
        // Borrowed: the models own the judge. makeJudge fills it in while the constructor runs,
        // which is why tests can script it right after creating a Run.
        ScriptedJudge *judge = nullptr;
        review::AutoCutModels models;
        std::unique_ptr<AutoCutCoordinator> coordinator;
        int reloads = 0;
        QStringList external;
        // While set, the gate's warnings wait for this timer.
        QTimer *holdExternal = nullptr;

        // The grade is the level the run is queued with. The cut on disk can record another one by
        // the time the run starts.
        explicit Run(EngineClient::CutGrade grade = EngineClient::CutGrade::gentle())
        {
            project::Project project;
            project.state =
                project::ProjectState::imported(u"talk"_s, fixture.editDir() + u"/../talk.mov"_s,
                                                fixture.editDir(), QDateTime::currentDateTimeUtc());
            review::AutoCutModels::Environment environment;
            // Keeps a raw pointer before ownership is given away, since the unique_ptr is empty
            // after the move.
            environment.makeJudge = [this](VisionJudgeSetup) {
                auto made = std::make_unique<ScriptedJudge>();
                judge = made.get();
                return std::unique_ptr<VisionJudge>(std::move(made));
            };
            environment.projectStore = &store;
            environment.factors = &factors;
            environment.registry = &registry;
            models = review::AutoCutModels::make(
                project, test::cuts::decoded(test::cuts::document(test::cuts::threeSegments())),
                fixture.client(), nullptr, {}, &settings,
                project::EDLWriteGate::Owner::run(QUuid::createUuid()), nullptr, environment);
            AutoCutCoordinator::Parameters p;
            p.judgeModel = models.judge;
            p.engine = fixture.client();
            p.source = project.sourcePath();
            p.folder = support::EditFolder(fixture.editDir());
            p.grade = grade;
            p.approveModel = models.approve;
            p.exportModel = models.exportModel;
            p.isYouTubeConnected = [] { return false; };
            // Counts reloads so that a test can tell how often the run asked for one.
            p.onReloaded = [this]() -> QCoro::Task<> {
                ++reloads;
                co_return;
            };
            p.externalWarnings = [this]() -> QCoro::Task<QStringList> {
                // Without a timer the warnings are ready at once. With one, the run stays parked
                // in its approval step until the timer fires.
                if (holdExternal)
                    co_await qCoro(holdExternal, &QTimer::timeout);
                // Read after the wait, so the texts are those set when the run resumes. The member
                // keeps its value for the test to compare with.
                QStringList texts = external;
                co_return texts;
            };
            // The same registry the models were given, so both sides work with one list of jobs.
            p.registry = &registry;
            coordinator = std::make_unique<AutoCutCoordinator>(std::move(p));
        }
    };

private Q_SLOTS:
    // Builds the models directly, without a coordinator, and reads back what make took from the
    // settings, the cut and the owner passed in.
    void theModelsShareTheRunsOwnerAndTheExportPreferences()
    {
        test::RerunFixture fixture;
        preferences::Settings settings(UserDefaults::atPath(fixture.editDir() + u"/../settings.json"_s));
        // The two switches get opposite values, so a mix-up between them would fail both checks
        // below.
        settings.publishing()->setAutoExportMusicBed(false);
        settings.publishing()->setAutoExportTranslateEnglish(true);
        pipeline::PipelineFactorStore factors(
            UserDefaults::atPath(fixture.editDir() + u"/../factors.json"_s));
        project::ProjectStore store;
        ActiveJobRegistry registry;
        test::cuts::Json cut = test::cuts::document(test::cuts::threeSegments());
        // A custom grade carries its own two numbers. They must come back in this order: least
        // silence 0.9 first, breathing room 0.3 second.
        cut["audit"]["cut_grade"] = "custom";
        cut["audit"]["cut_grade_min_silence_s"] = 0.9;
        cut["audit"]["cut_grade_breathing_room_s"] = 0.3;
        project::Project project;
        project.state = project::ProjectState::imported(u"talk"_s, u"/v/talk.mov"_s, fixture.editDir(),
                                                        QDateTime::currentDateTimeUtc());
        // Kept in a variable because both edit owners are compared with this very id. A fresh one
        // in each place would never match.
        const QUuid runId = QUuid::createUuid();
        // makeJudge stays unset here, unlike in Run, so make supplies its own judge.
        review::AutoCutModels::Environment environment;
        environment.projectStore = &store;
        environment.factors = &factors;
        environment.registry = &registry;
        const review::AutoCutModels models = review::AutoCutModels::make(
            project, test::cuts::decoded(cut), fixture.client(), nullptr, {}, &settings,
            project::EDLWriteGate::Owner::run(runId), nullptr, environment);
        QCOMPARE(models.grade, EngineClient::CutGrade::custom(0.9, 0.3));
        QCOMPARE(models.approve->editOwner(), project::EDLWriteGate::Owner::run(runId));
        QCOMPARE(models.pauseMap->editOwner(), project::EDLWriteGate::Owner::run(runId));
        QVERIFY(!models.exportModel->musicBed());
        QVERIFY(models.exportModel->translateEnglish());
        // Without an assistant the judge says it cannot look.
        test::await(models.judge->run({}));
        QCOMPARE(models.judge->state().kind, VisionJudge::StateKind::skipped);
        // The approve and export models are registered, so quitting can stop their jobs.
        QCOMPARE(registry.models().size(), 2);
    }

    // The run was queued at the gentle level; by the time it re-runs the cut the user applied
    // another level (and maybe a profile): the re-run keeps what the cut on disk records.
    void theRerunTakesLevelAndProfileFromTheCutAsItIsNow_data()
    {
        // grade and profile are what the cut records; passedProfile is what must follow
        // --content-profile. An empty passedProfile means that the flag must be absent altogether.
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("passedProfile");
        QTest::newRow("aggressive, no profile") << u"aggressive"_s << QString() << QString();
        QTest::newRow("aggressive, chosen profile")
            << u"aggressive"_s << u"screencast-demo"_s << u"screencast-demo"_s;
        QTest::newRow("standard, chosen profile") << u"standard"_s << u"talking-head"_s << u"talking-head"_s;
        // A recorded "auto" names nothing: the engine keeps what the cut records.
        QTest::newRow("standard, auto") << u"standard"_s << u"auto"_s << QString();
    }
    void theRerunTakesLevelAndProfileFromTheCutAsItIsNow()
    {
        QFETCH(QString, grade);
        QFETCH(QString, profile);
        QFETCH(QString, passedProfile);
        Run run(EngineClient::CutGrade::gentle());
        test::cuts::Json cut = test::cuts::document(test::cuts::threeSegments());
        cut["audit"]["cut_grade"] = grade.toStdString();
        if (!profile.isEmpty())
            cut["audit"]["content_profile"] = profile.toStdString();
        // Written after the Run was built at the gentle level, so only a run that reads the cut
        // again from disk can pass the recorded grade on.
        QVERIFY(run.fixture.writeCut(cut));
        run.judge->outcome.kind = VisionJudge::StateKind::succeeded;
        test::await(run.coordinator->start(true, false, false, false));
        const QStringList argv = run.fixture.lastArguments();
        QVERIFY2(!argv.isEmpty(), "the cut decision did not run");
        // If the flag were missing, indexOf would give -1 and this would compare argument 0 with
        // the grade. The check then fails instead of reading out of range, because the list is
        // known not to be empty.
        QCOMPARE(argv.at(argv.indexOf(u"--cut-grade"_s) + 1), grade);
        if (passedProfile.isEmpty())
            QVERIFY(!argv.contains(u"--content-profile"_s));
        else
            QCOMPARE(argv.at(argv.indexOf(u"--content-profile"_s) + 1), passedProfile);
        // The run may not approve on its own, so it ends at the gate even with no warnings.
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::landedOnApproval({}));
        QCOMPARE(run.judge->runs, 1);
        // One reload after the re-run, one after the judge.
        QCOMPARE(run.reloads, 2);
    }

    // A rewrite of the cut under way (the user's cut level) ends before the run re-runs the cut,
    // and the re-run holds the folder under its own name while it writes.
    void theRerunHoldsTheFolderAfterARewriteUnderWay()
    {
        Run run;
        run.judge->outcome.kind = VisionJudge::StateKind::succeeded;
        const QString dir = run.fixture.editDir();
        // Taken before start, so the re-run finds the folder already held by someone else.
        std::optional<project::EDLWriteGate::Lease> level = test::await(
            project::CutRegistry::lease(support::EditFolder(dir), project::EDLWriteGate::Owner::surface(),
                                        {u"cutGrade"_s, u"the cut level"_s}));
        QVERIFY(level);
        // Keeps the engine step from ending once it starts, so that the folder's holder can be
        // looked at while the step is under way.
        QVERIFY(run.fixture.touch(u"hold"_s));
        QCoro::Task<> running = run.coordinator->start(true, false, false, false);
        // Gives the run a chance to move on. That no engine call is recorded afterwards shows that
        // it is waiting for the lease and not merely unscheduled.
        QCoreApplication::processEvents();
        QVERIFY(run.fixture.runs().isEmpty());
        QCOMPARE(project::EDLWriteGate::holdingStep(dir)->id, u"cutGrade"_s);

        // Dropping the lease is what lets the waiting re-run go ahead.
        level.reset();
        QTRY_VERIFY(!run.fixture.runs().isEmpty());
        QCOMPARE(project::EDLWriteGate::holdingStep(dir), std::optional(AutoCutCoordinator::rerunStep()));
        // The held step ends as an interrupted one; the folder is free again either way.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^auto-cut: cut-grade re-run failed: "_s));
        // Touched only after the expected message is announced, since QTest must know of it before
        // it is logged.
        QVERIFY(run.fixture.touch(u"release"_s));
        test::await(std::move(running));
        QCOMPARE(run.coordinator->state().kind(), StateKind::failed);
        QCOMPARE(project::EDLWriteGate::holdingStep(dir), std::nullopt);
    }

    void aFailedRerunEndsTheRun()
    {
        Run run;
        QVERIFY(run.fixture.touch(u"fail"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^auto-cut: cut-grade re-run failed: "_s));
        // The run is allowed to approve, yet a failed re-run ends it before the judge is asked.
        test::await(run.coordinator->start(true, false, false, true));
        QCOMPARE(run.coordinator->state().kind(), StateKind::failed);
        QCOMPARE(run.coordinator->state().step(), CutLevelRerunStep::texts());
        QCOMPARE(run.judge->runs, 0);
    }

    // The steps a run goes through follow its choices; a run that may not approve on its own
    // ends at the approval gate, with nothing approved.
    void theStepsFollowTheRunsChoices_data()
    {
        // A fresh cut leaves out the cut-level step and skipJudge leaves out the judge; approval
        // is always last. For example, false and true give "Apply cut level", then "Automatic
        // approval".
        QTest::addColumn<bool>("freshEDL");
        QTest::addColumn<bool>("skipJudge");
        QTest::addColumn<QStringList>("external");
        QTest::addColumn<QStringList>("steps");
        const QString approval = u"Automatic approval"_s;
        QTest::newRow("fresh, no judge") << true << true << QStringList() << QStringList{approval};
        QTest::newRow("fresh, judge")
            << true << false << QStringList() << QStringList{u"Vision judge"_s, approval};
        QTest::newRow("re-run, judge") << false << false << QStringList()
                                       << QStringList{u"Apply cut level"_s, u"Vision judge"_s, approval};
        QTest::newRow("re-run, no judge, blocked")
            << false << true << QStringList{u"A redacted word may still be heard."_s}
            << QStringList{u"Apply cut level"_s, approval};
    }
    void theStepsFollowTheRunsChoices()
    {
        QFETCH(bool, freshEDL);
        QFETCH(bool, skipJudge);
        QFETCH(QStringList, external);
        QFETCH(QStringList, steps);
        Run run;
        run.judge->outcome.kind = VisionJudge::StateKind::succeeded;
        run.external = external;
        QStringList seen;
        // Connected before start, because the first step is set before start first waits. A label
        // equal to the last one is dropped, so several signals within one step count once.
        connect(run.coordinator.get(), &AutoCutCoordinator::stateChanged, this, [&] {
            const AutoCutCoordinator::State &state = run.coordinator->state();
            if (state.kind() == StateKind::running && (seen.isEmpty() || seen.last() != state.step().label))
                seen << state.step().label;
        });
        // Only a blocked run is allowed to approve: it must stop at the gate all the same.
        test::await(run.coordinator->start(true, freshEDL, skipJudge, !external.isEmpty()));
        QCOMPARE(seen, steps);
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::landedOnApproval(external));
        // Checked on disk and not only in the state, so an approval written by mistake would be
        // caught.
        QCOMPARE(cut::ApproveModel::approvedByOnDisk(run.fixture.folder()), std::nullopt);
    }

    void judgeEndsAreWarningsNotFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::newRow("skipped") << int(VisionJudge::StateKind::skipped) << u"No frames."_s;
        QTest::newRow("failed") << int(VisionJudge::StateKind::failed) << u"Vision judge: "_s;
        // Here the judge's run returns while its state still says running, which the coordinator
        // must turn into a warning instead of waiting on.
        QTest::newRow("never ended") << int(VisionJudge::StateKind::running)
                                     << u"Vision judge did not reach a terminal state."_s;
    }
    void judgeEndsAreWarningsNotFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, warning);
        Run run;
        run.judge->outcome.kind = VisionJudge::StateKind(kind);
        // Reason and error are set in every row; the kind decides which of them reaches the
        // warning.
        run.judge->outcome.skipReason = u"No frames."_s;
        run.judge->outcome.error = EngineError::appRefusal(u"judge"_s, u"assistant away"_s);
        // Announced for the failed row only, because QTest fails a test whose expected message
        // never comes.
        if (kind == int(VisionJudge::StateKind::failed))
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(u"^auto-cut: vision judge soft-failed: "_s));
        test::await(run.coordinator->start(true, true, false, false));
        QCOMPARE(run.coordinator->state().kind(), StateKind::landedOnApproval);
        QCOMPARE(run.coordinator->state().warnings().size(), 1);
        // Compared by its beginning, since the failed row's warning goes on after the prefix.
        QVERIFY2(run.coordinator->state().warnings().first().startsWith(warning),
                 qPrintable(run.coordinator->state().warnings().first()));
        QVERIFY(run.fixture.runs().isEmpty());
    }

    void blockingWarningsKeepTheRunAtApproval()
    {
        Run run;
        run.external = {u"A redacted word may still be heard."_s};
        test::await(run.coordinator->start(true, true, true, true));
        QCOMPARE(run.coordinator->stateName(), u"landedOnApproval"_s);
        QCOMPARE(run.coordinator->state().warnings(), run.external);
        QVERIFY(!run.coordinator->message());

        // A text that is not among the warnings removes nothing.
        run.coordinator->acknowledgeEngineWarnings({u"not there"_s});
        QCOMPARE(run.coordinator->state().warnings(), run.external);
        // Acknowledging the last warning empties the list but does not approve: the run stays at
        // the gate.
        run.coordinator->acknowledgeEngineWarnings(run.external);
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::landedOnApproval({}));
    }

    void aNewRunShowsItselfFromItsFirstMoment()
    {
        Run run;
        run.external = {u"A redacted word may still be heard."_s};
        // Leaves an ended run with a warning behind, so the next start has an old state to
        // replace.
        test::await(run.coordinator->start(true, true, true, false));
        QCOMPARE(run.coordinator->state().kind(), StateKind::landedOnApproval);

        QTimer held;
        held.setSingleShot(true);
        run.holdExternal = &held;
        // The timer is not started yet, so this returns with the run parked in its approval step.
        // No events are processed before the checks, which proves that the new state is set within
        // the call itself.
        QCoro::Task<> second = run.coordinator->start(true, true, true, false);
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::running(AutoApproveStep::texts()));
        QVERIFY(!run.coordinator->message());
        // Started only now that the run is waiting for it; it fires once the await below lets
        // events through.
        held.start(0);
        test::await(std::move(second));
        QCOMPARE(run.coordinator->state().kind(), StateKind::landedOnApproval);
    }

    void theGuardKeepsTheRunAtApproval()
    {
        Run run;
        // Ten seconds are kept and the stretch from 10 to 200 is cut, which makes the 190 s named
        // in the warning.
        test::cuts::Json cut = test::cuts::document(test::cuts::Json::array(
            {test::cuts::segment(true, 0, 10, {0, 9}), test::cuts::segment(false, 10, 200, nullptr)}));
        QVERIFY(run.fixture.writeCut(cut));
        QTest::ignoreMessage(
            QtCriticalMsg,
            "auto-cut: keep-ratio guard tripped: A single 190 s cut was decided purely mechanically: "
            "please check.");
        // Nothing external blocks and the run may approve, so the guard's warning alone holds it
        // at the gate.
        test::await(run.coordinator->start(true, true, true, true));
        QCOMPARE(run.coordinator->state(),
                 AutoCutCoordinator::State::landedOnApproval(
                     {u"A single 190 s cut was decided purely mechanically: please check."_s}));
    }

    void cancelDuringTheRerunLeavesItStopping()
    {
        Run run;
        QVERIFY(run.fixture.touch(u"hold"_s));
        bool returned = false;
        // A named lambda, not a temporary: the coroutine reaches its captures through the lambda
        // object, which must outlive the task. The flag shows when start itself has returned,
        // apart from the engine job.
        auto starting = [&]() -> QCoro::Task<> {
            QCoro::Task<> started = run.coordinator->start(true, false, false, true);
            co_await std::move(started);
            returned = true;
        };
        QCoro::Task<> task = starting();
        // Waits until the engine step is really up, so the cancel hits a running job and not one
        // still to be started.
        QTRY_VERIFY(QFile::exists(run.fixture.control(u"alive"_s)));
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::running(CutLevelRerunStep::texts()));
        run.coordinator->cancel();
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::idle());
        // The state is idle at once, while the held job still counts as running until it has
        // ended.
        QVERIFY(run.coordinator->hasRunningJob());
        QVERIFY(!run.coordinator->isRunning());
        QTRY_VERIFY(returned);
        // start has returned by now although the job is still held: a cancelled run does not wait
        // for its engine step.
        QVERIFY(run.coordinator->hasRunningJob());
        QVERIFY(run.fixture.touch(u"release"_s));
        QTRY_VERIFY(!run.coordinator->hasRunningJob());
        // The job's late end must not replace the idle state, nor lead on to the judge.
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::idle());
        QCOMPARE(run.judge->runs, 0);
    }

    // The chain the coordinator is part of hands down its cancel handle: cancelling it stops the
    // re-run's engine step, as cancelling the coordinator would.
    void theCallersCancelHandleStopsTheRerun()
    {
        Run run;
        QVERIFY(run.fixture.touch(u"hold"_s));
        support::CancellationToken chain;
        QCoro::Task<> task = run.coordinator->start(true, false, false, true, chain);
        QTRY_VERIFY(QFile::exists(run.fixture.control(u"alive"_s)));
        QVERIFY(run.coordinator->run()->isRunning());
        chain.cancel();
        QCOMPARE(run.coordinator->state(), AutoCutCoordinator::State::idle());
        QVERIFY(run.coordinator->run()->cancelled());
        QVERIFY(run.coordinator->hasRunningJob());
        // Awaited before the release, so this would hang if start waited for the held job to end.
        test::await(std::move(task));
        QVERIFY(run.fixture.touch(u"release"_s));
        QTRY_VERIFY(!run.coordinator->hasRunningJob());
        QCOMPARE(run.judge->runs, 0);
    }

    void theCallersCancelHandleReachesTheJudge()
    {
        Run run;
        support::CancellationToken chain;
        run.judge->outcome.kind = VisionJudge::StateKind::succeeded;
        // The copy in the lambda and the one passed to start share one cancel state. The cancel
        // comes while the judge runs, after the re-run is done.
        run.judge->during = [chain] { chain.cancel(); };
        test::await(run.coordinator->start(true, false, false, false, chain));
        QCOMPARE(run.judge->runs, 1);
        QVERIFY(run.judge->sawCancelled);
        // The judge reports success, but the run still counts as cancelled.
        QVERIFY(run.coordinator->run()->cancelled());
    }

    void cancelAfterTheEndChangesNothing()
    {
        Run run;
        test::await(run.coordinator->start(true, true, true, false));
        // A copy, not a reference, so the comparison after cancel is with the state as it was
        // before.
        const AutoCutCoordinator::State landed = run.coordinator->state();
        QVERIFY(run.coordinator->run()->succeeded());
        run.coordinator->cancel();
        QCOMPARE(run.coordinator->state(), landed);
        QVERIFY(run.coordinator->run()->succeeded());
    }
};

LUMVARDE_TEST(CoordinatorTest)
#include "CoordinatorTest.moc"
