/*
 * Runs the four-step pipeline of JobManager against scripted steps and a clock moved by hand, and
 * checks status, percentages, learnt speeds, warnings and cancelling. A test first scripts the
 * steps, then starts a run, either through the run() helper, which waits for the end, or by
 * keeping the task while a step holds. Each step's script feeds progress lines to a job, moves the
 * clock and writes a file, and the manager draws its state from these. The manager and the
 * launcher share one clock, so a step scripted to take 60 s is measured as 60 s without any
 * waiting. A held step has to be released or cancelled before its task is awaited.
 */
#include "FakeStepLauncher.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "pipeline/JobManager.h"
#include "pipeline/PipelineFactorStore.h"
#include "pipeline/PipelinePhaseList.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "support/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;
using Kind = pipeline::JobManager::StatusKind;

namespace {

// The number is written in its short form, so 50 appears as 50 and not as 50.0.
QString progress(const QString &step, double pct)
{
    return uR"({"event":"progress","step":"%1","pct":%2})"_s.arg(step).arg(pct);
}

QString start(const QString &step)
{
    return uR"({"event":"start","step":"%1"})"_s.arg(step);
}

// The terminal event of a step. A script may leave it out, as the launcher then finishes a job
// that is still running, unless noTerminal is set.
QString done(const QString &step)
{
    return uR"({"event":"done","step":"%1"})"_s.arg(step);
}

// "fatal": false makes this a warning that the step survives. The same event without that field
// fails the stage. The text goes into the JSON unescaped, so it must not contain quotes or
// backslashes.
QString warning(const QString &step, const QString &text)
{
    return uR"({"event":"error","step":"%1","fatal":false,"error":"%2"})"_s.arg(step, text);
}

} // namespace

// QtTest calls init() and cleanup() around each test function and each data row, so scripts,
// learnt factors and the clock do not carry over. The registry does.
class JobManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_dir;
    // Backs the factor store and is kept here as well, so tests can see which factors were saved
    // or plant one beforehand.
    std::shared_ptr<UserDefaults> m_defaults;
    std::unique_ptr<pipeline::PipelineFactorStore> m_factors;
    // Not rebuilt by init(), so a job left running by one test would still be visible in the next.
    ActiveJobRegistry m_registry;
    // Copies share one time value through a shared pointer, so when the launcher advances its
    // copy, the manager and the test see the new time.
    test::ManualClock m_clock;
    // Shared with the manager. The test keeps its own handle to change scripts, release steps and
    // read the recorded calls.
    std::shared_ptr<test::FakeStepLauncher> m_engine;
    std::unique_ptr<pipeline::JobManager> m_manager;

    QString editDir() const { return m_dir->filePath(u"edit"_s); }
    QString inEdit(const QString &name) const { return editDir() + u'/' + name; }
    QString source() const { return m_dir->filePath(u"talk.mov"_s); }

    // Every step starts, reports progress, and writes its file in the time given.
    void scriptSuccess(double transcribe = 60, double clean = 6, double pack = 3, double cut = 48)
    {
        // Assigning a whole FakeStep also puts holds and the other switches back to false, so
        // calling this again undoes what a test changed. The 50 per cent line is what gives the
        // 12.5 overall checked in the full run.
        m_engine->steps[u"transcribe"_s] = {
            {start(u"transcribe"_s), progress(u"transcribe"_s, 50), done(u"transcribe"_s)},
            inEdit(u"transcript.json"_s),
            transcribe};
        m_engine->steps[u"clean_transcript"_s] = {{start(u"clean_transcript"_s), done(u"clean_transcript"_s)},
                                                  inEdit(u"transcript.clean.json"_s),
                                                  clean};
        // Packing has no file to write, and the run succeeds without one. The other three steps
        // each name the file they have to leave behind.
        m_engine->steps[u"pack_transcripts"_s] = {
            {start(u"pack_transcripts"_s), done(u"pack_transcripts"_s)}, QString(), pack};
        m_engine->steps[u"cut_decision"_s] = {
            {start(u"cut_decision"_s), done(u"cut_decision"_s)}, inEdit(u"edit.edl.json"_s), cut};
    }

    // Waits until the pipeline has ended, so it does not suit a step that holds: nothing could
    // release it from here. With the default source of 1200 s, each learnt factor is a stage's
    // time beyond its start-up divided by 1200.
    void run(std::optional<double> sourceDuration = 1200,
             EngineClient::CutGrade grade = EngineClient::CutGrade::gentle())
    {
        test::await(m_manager->runPipeline(source(), editDir(), grade, sourceDuration));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        // The launcher opens its output files directly, and opening a file does not create missing
        // folders.
        QDir().mkpath(editDir());
        test::writeFile(source(), "movie");
        // Settings live in the temporary folder, so each test starts without learnt factors and
        // leaves the user's own settings alone.
        m_defaults = UserDefaults::atPath(m_dir->filePath(u"defaults.json"_s));
        m_factors = std::make_unique<pipeline::PipelineFactorStore>(m_defaults);
        // Has to come before the launcher and the manager are built. They copy the clock, and one
        // made afterwards would not share its time with them.
        m_clock = test::ManualClock();
        m_engine = std::make_shared<test::FakeStepLauncher>(m_clock);
        m_manager =
            std::make_unique<pipeline::JobManager>(m_engine, m_clock.function(), *m_factors, m_registry);
    }

    // Takes things down in the reverse order of init(): the manager first, since it was given the
    // launcher and the factor store, and the folder last, since the others work with files in it.
    void cleanup()
    {
        m_manager.reset();
        m_engine.reset();
        m_factors.reset();
        m_defaults.reset();
        m_dir.reset();
    }

    void aFullRunProposesACut()
    {
        scriptSuccess();
        QList<double> overall;
        // Collects the values in the order they are announced. The final percentage alone would
        // not show a jump or a step backwards.
        connect(m_manager.get(), &pipeline::JobManager::overallPctChanged, this,
                [&] { overall.append(m_manager->overallPct()); });
        QCOMPARE(m_manager->statusKind(), Kind::Idle);

        run();

        QCOMPARE(m_manager->status(), pipeline::JobManager::Status::succeeded(inEdit(u"edit.edl.json"_s)));
        QCOMPARE(m_manager->overallPct(), 100.0);
        QVERIFY(!m_manager->currentStage());
        QVERIFY(!m_manager->currentStageStartedAt());
        QCOMPARE(m_engine->calledSteps(), (QStringList{u"transcribe"_s, u"clean_transcript"_s,
                                                       u"pack_transcripts"_s, u"cut_decision"_s}));
        // Transcription's half-way point, then each stage's quarter.
        QVERIFY(overall.contains(12.5));
        for (const double mark : {25.0, 50.0, 75.0, 100.0})
            QVERIFY2(overall.contains(mark), qPrintable(QString::number(mark)));
        // The overall percentage may repeat a value but must never fall, not even when a new stage
        // starts again at zero.
        QVERIFY(std::is_sorted(overall.cbegin(), overall.cend()));

        const auto &durations = m_manager->stageDurations();
        QCOMPARE(durations.size(), 4);
        // These are clock seconds: the launcher moves the clock by the scripted 60 and 48 as each
        // step ends.
        QCOMPARE(durations.value(pipeline::PipelineStage::Transcribe), 60.0);
        QCOMPARE(durations.value(pipeline::PipelineStage::CutDecision), 48.0);
        // Each stage learnt its seconds beyond its start-up per second of the 1200 s source.
        for (const auto &[stage, took] : {std::pair{pipeline::PipelineStage::Transcribe, 60.0},
                                          std::pair{pipeline::PipelineStage::CleanTranscript, 6.0},
                                          std::pair{pipeline::PipelineStage::PackTranscripts, 3.0},
                                          std::pair{pipeline::PipelineStage::CutDecision, 48.0}}) {
            // Transcription, with its start-up of 2 s, learns (60 - 2) / 1200, about 0.0483 s per
            // second of source.
            const double learnt = (took - pipeline::PipelineStages::startupSeconds(stage)) / 1200;
            // A factor that was not saved becomes -1 and fails the comparison with the stage's
            // name, instead of reading an empty optional.
            QVERIFY2(qFuzzyCompare(m_factors->factor(stage).value_or(-1), learnt),
                     qPrintable(pipeline::PipelineStages::stepName(stage)));
        }

        const auto rows = m_manager->phaseRows(m_clock.after(10));
        QCOMPARE(rows.size(), 4);
        for (const auto &row : rows)
            QVERIFY(std::holds_alternative<pipeline::PipelinePhaseRow::Done>(row.status));
        QVERIFY(!m_manager->hasRunningJob());
    }

    // What the first run taught estimates the next video: its start-up once, then the speed the
    // first run showed beyond it, for a source half as long.
    void aLaterRunIsEstimatedFromWhatTheFirstTaught()
    {
        scriptSuccess();
        run();
        // Set after the first run has ended, so that run teaches the factors and the second one
        // stops where its estimates can be read.
        m_engine->steps[u"transcribe"_s].holds = true;
        auto task = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 600);
        // The run moves on through the event loop, which this macro keeps turning until the stage
        // is reached or the time is up.
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        const auto rows = m_manager->phaseRows(m_clock.after(0));
        // For transcription this gives 2 + 58 / 1200 * 600 = 31 s. Halving the whole 60 s would
        // wrongly halve the start-up too.
        const auto expected = [](pipeline::PipelineStage stage, double took) {
            const double startup = pipeline::PipelineStages::startupSeconds(stage);
            return startup + (took - startup) / 1200 * 600;
        };
        // std::get throws when the row is in another state, so this line also checks that the
        // first stage is running.
        const auto transcribing = std::get<pipeline::PipelinePhaseRow::Running>(rows[0].status);
        QVERIFY(transcribing.estimate &&
                qFuzzyCompare(*transcribing.estimate, expected(pipeline::PipelineStage::Transcribe, 60)));
        // A stage that has not begun already shows its estimate, because the length of the source
        // is known from the start.
        const auto cutting = std::get<pipeline::PipelinePhaseRow::Pending>(rows[3].status);
        QVERIFY(cutting.estimate &&
                qFuzzyCompare(*cutting.estimate, expected(pipeline::PipelineStage::CutDecision, 48)));
        // The step is held, so awaiting the task without cancelling first would not end.
        m_manager->cancel();
        test::await(std::move(task));
    }

    void theCutIsTheFileThisRunWrote()
    {
        scriptSuccess();
        // Replaces the lines alone. The step still writes edit.edl.json in the edit folder, while
        // its event names another path, and the status has to report the file that was asked for.
        m_engine->steps[u"cut_decision"_s].lines = {
            start(u"cut_decision"_s),
            uR"({"event":"done","step":"cut_decision","output":"/elsewhere/x.json"})"_s};
        run();
        QCOMPARE(m_manager->status().edl(), std::optional<QString>(inEdit(u"edit.edl.json"_s)));
    }

    // The second stage covers 25 to 50 overall, so 40 per cent of it gives 25 + 0.40 * 25 = 35.
    void progressIsFoldedIntoTheStagesBand()
    {
        scriptSuccess();
        // The reference is good as long as no new key enters the hash. The launcher copies the
        // script when the step starts, so changes have to be made before that.
        auto &clean = m_engine->steps[u"clean_transcript"_s];
        clean.lines = {start(u"clean_transcript"_s), progress(u"clean_transcript"_s, 40)};
        clean.holds = true;
        auto task = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        QTRY_COMPARE(m_manager->currentStagePct(), 40.0);
        QCOMPARE(m_manager->overallPct(), 35.0);
        QCOMPARE(m_manager->currentStage(),
                 std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::CleanTranscript));
        QVERIFY(m_manager->currentStagePctUpdatedAt());
        QVERIFY(m_manager->isRunning());
        QVERIFY(m_manager->hasRunningJob());

        const auto rows = m_manager->phaseRows(m_clock.after(0));
        QVERIFY(std::holds_alternative<pipeline::PipelinePhaseRow::Done>(rows[0].status));
        QVERIFY(std::holds_alternative<pipeline::PipelinePhaseRow::Running>(rows[1].status));
        QCOMPARE(std::get<pipeline::PipelinePhaseRow::Running>(rows[1].status).pct, 40.0);
        QVERIFY(std::holds_alternative<pipeline::PipelinePhaseRow::Pending>(rows[2].status));

        // The script has no done event. Once released, the launcher finishes the job and writes
        // its file, and the run goes on to the end.
        m_engine->release();
        test::await(std::move(task));
        QCOMPARE(m_manager->statusKind(), Kind::Succeeded);
    }

    // A fatal error in the second stage keeps the last two from starting, and the status carries
    // the stage together with the engine's own text.
    void aFailedCleaningStopsTheRun()
    {
        scriptSuccess();
        // The script still writes its file, so it is the event that fails the stage and not a
        // missing output.
        m_engine->steps[u"clean_transcript"_s].lines = {
            start(u"clean_transcript"_s), uR"({"event":"error","step":"clean_transcript","error":"boom"})"_s};
        run();

        QCOMPARE(m_manager->status(), pipeline::JobManager::Status::failed(
                                          pipeline::PipelineStage::CleanTranscript,
                                          EngineError::helper(u"clean_transcript"_s, u"boom"_s, true)));
        QVERIFY(!m_manager->currentStage());
        QCOMPARE(m_engine->calledSteps(), (QStringList{u"transcribe"_s, u"clean_transcript"_s}));
        // The failed stage's start stays for the record.
        QVERIFY(m_manager->currentStageStartedAt());
        // Neither the failed stage nor the two that were not reached may save a factor.
        // Transcription is left out of the list because it did succeed.
        for (const pipeline::PipelineStage stage :
             {pipeline::PipelineStage::CleanTranscript, pipeline::PipelineStage::PackTranscripts,
              pipeline::PipelineStage::CutDecision})
            QVERIFY(!m_defaults->contains(pipeline::PipelineFactorStore::factorKeyName(stage)));

        // After the failure the first row is done, while the failed stage and the two behind it
        // read as pending.
        const auto rows = m_manager->phaseRows(m_clock.after(0));
        QCOMPARE(rows[0].status, pipeline::PipelinePhaseRow::Status(pipeline::PipelinePhaseRow::Done{60}));
        // 1200 s of source at the default factors: the cut decision has its estimate; cleaning and
        // packing take less than a second and show none.
        for (int i = 1; i < 4; ++i) {
            const auto estimate = std::get<pipeline::PipelinePhaseRow::Pending>(rows[i].status).estimate;
            const auto expected = pipeline::PipelineTimeEstimate::expectedDuration(
                rows[i].stage, 1200, pipeline::PipelineStages::defaultFactor(rows[i].stage));
            // Compares optionals, so a stage that is too short to show an estimate has to be empty
            // on both sides.
            QCOMPARE(estimate, expected);
        }
        QVERIFY(std::get<pipeline::PipelinePhaseRow::Pending>(rows[3].status).estimate);
        QVERIFY(!m_manager->hasRunningJob());
    }

    void aFailedTranscriptionLearnsNothing()
    {
        scriptSuccess();
        m_engine->steps[u"transcribe"_s].lines = {
            uR"({"event":"error","step":"transcribe","error":"no audio"})"_s};
        run();
        QCOMPARE(m_manager->status().failedStage(),
                 std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        QCOMPARE(m_engine->calledSteps(), QStringList{u"transcribe"_s});
        // Stricter than looking for one factor: the run must not have saved any setting at all.
        QVERIFY(m_defaults->keys().isEmpty());
    }

    // Two rows leave the file out altogether. The third puts an old one in place, so a check for
    // mere existence would not be enough.
    void aStepWithoutANewFileFails_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<int>("stage");
        QTest::newRow("transcript missing")
            << u"transcribe"_s << u"transcript.json"_s << false << int(pipeline::PipelineStage::Transcribe);
        QTest::newRow("clean transcript missing") << u"clean_transcript"_s << u"transcript.clean.json"_s
                                                  << false << int(pipeline::PipelineStage::CleanTranscript);
        QTest::newRow("stale cut left in place")
            << u"cut_decision"_s << u"edit.edl.json"_s << true << int(pipeline::PipelineStage::CutDecision);
    }

    void aStepWithoutANewFileFails()
    {
        QFETCH(QString, step);
        QFETCH(QString, file);
        QFETCH(bool, stale);
        QFETCH(int, stage);
        scriptSuccess();
        // The step still reports done and its job ends well; just the file is missing.
        m_engine->steps[step].writes.clear();
        // Written before the run starts, so it has to count as left over from earlier and not as
        // the result of this step.
        if (stale)
            QVERIFY(test::writeFile(inEdit(file), "{\"old\": true}"));
        run();

        const QString path = inEdit(file);
        QCOMPARE(m_manager->status(),
                 pipeline::JobManager::Status::failed(
                     pipeline::PipelineStage(stage),
                     EngineError::appRefusal(step, u"The step ended without a usable new file at "_s + path +
                                                       u". Try again."_s)));
        // The job ended well but the stage did not, so its time must appear neither in the factors
        // nor in the durations.
        QVERIFY(!m_defaults->contains(
            pipeline::PipelineFactorStore::factorKeyName(pipeline::PipelineStage(stage))));
        QVERIFY(!m_manager->stageDurations().contains(pipeline::PipelineStage(stage)));
    }

    void aJobThatNeverSettlesFailsItsStage()
    {
        scriptSuccess();
        // The last two values are holds = false and noTerminal = true. The output ends after 10
        // per cent with the job still open, and the manager has to turn that into a failure
        // instead of waiting on.
        m_engine->steps[u"cut_decision"_s] = {{progress(u"cut_decision"_s, 10)}, QString(), 1, false, true};
        run();
        QCOMPARE(m_manager->status(),
                 pipeline::JobManager::Status::failed(
                     pipeline::PipelineStage::CutDecision,
                     EngineError::launchFailed(u"cut_decision"_s, u"job did not reach a terminal state"_s)));
    }

    // Separates two endings: the run is over as soon as cancel() returns, while the child process
    // is still there until exitChildren().
    void cancellingDuringCleaningStopsAtOnce()
    {
        scriptSuccess();
        auto &clean = m_engine->steps[u"clean_transcript"_s];
        clean.lines = {start(u"clean_transcript"_s), warning(u"clean_transcript"_s, u"odd word"_s),
                       progress(u"clean_transcript"_s, 30)};
        clean.holds = true;
        clean.childLingers = true;
        QSignalSpy runningJob(m_manager.get(), &pipeline::JobManager::hasRunningJobChanged);
        auto task = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        // 30 per cent is the last scripted line, so by now the warning before it has been applied
        // as well.
        QTRY_COMPARE(m_manager->currentStagePct(), 30.0);

        m_manager->cancel();
        // No event loop runs between cancel() and these checks, so the state has to change within
        // the call itself.
        QCOMPARE(m_manager->statusKind(), Kind::Cancelled);
        QVERIFY(!m_manager->currentStage());
        QVERIFY(!m_manager->isRunning());
        // isRunning() follows the pipeline and hasRunningJob() the child, so for a while they
        // disagree.
        QVERIFY(m_manager->hasRunningJob());
        QVERIFY(m_manager->run()->cancelled());
        // The step was stopped through the cancel handle it was started with.
        QCOMPARE(m_engine->cancelledByHandle, QStringList{u"clean_transcript"_s});

        // The task can end before the child does, because the launcher closes the output first and
        // then waits for the exit.
        test::await(std::move(task));
        QCOMPARE(m_manager->statusKind(), Kind::Cancelled);
        // Cancelling keeps the warnings collected so far, together with their stage.
        QCOMPARE(m_manager->warningTexts(), QStringList{u"odd word"_s});
        QCOMPARE(m_manager->warnings().first().stage, pipeline::PipelineStage::CleanTranscript);
        QCOMPARE(m_engine->calledSteps(), (QStringList{u"transcribe"_s, u"clean_transcript"_s}));
        QVERIFY(m_manager->hasRunningJob()); // the child is still shutting down
        QVERIFY(!m_defaults->contains(
            pipeline::PipelineFactorStore::factorKeyName(pipeline::PipelineStage::CleanTranscript)));

        m_engine->exitChildren();
        QTRY_VERIFY(!m_manager->hasRunningJob());
        // At least one change to running and one back. More are allowed, as each step starts a job
        // of its own.
        QVERIFY(runningJob.size() >= 2);
    }

    // The manager's run can be found and stopped through the registry alone, without a call to the
    // manager.
    void quittingFindsAndCancelsARunningProposal()
    {
        scriptSuccess();
        auto &clean = m_engine->steps[u"clean_transcript"_s];
        clean.lines = {start(u"clean_transcript"_s), progress(u"clean_transcript"_s, 30)};
        clean.holds = true;
        auto &registry = m_registry;
        // The registry is shared between the tests, so this also shows that nothing earlier is
        // still registered.
        QVERIFY(!registry.hasActiveJobs());
        auto task = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        QTRY_COMPARE(m_manager->currentStagePct(), 30.0);

        QVERIFY(registry.hasActiveJobs());
        // The count is 1: the proposal is registered once, not once per step.
        QCOMPARE(registry.cancelAll(), 1);
        QCOMPARE(m_manager->statusKind(), Kind::Cancelled);
        m_engine->exitChildren();
        test::await(std::move(task));
        // The entry may go a little after the task has ended, so this waits for it instead of
        // checking at once.
        QTRY_VERIFY(!registry.hasActiveJobs());
    }

    // The proposal is one run: it ends as the status ends, and shows the overall percentage.
    void theRunFollowsTheProposal_data()
    {
        QTest::addColumn<bool>("cutFails");
        QTest::addColumn<execution::Run::State>("state");
        QTest::newRow("succeeded") << false << execution::Run::State::Succeeded;
        QTest::newRow("failed") << true << execution::Run::State::Failed;
    }

    void theRunFollowsTheProposal()
    {
        QFETCH(bool, cutFails);
        QFETCH(execution::Run::State, state);
        scriptSuccess();
        // With no new file the cut decision fails, which makes the last stage and with it the
        // whole run fail.
        if (cutFails)
            m_engine->steps[u"cut_decision"_s].writes.clear();
        // The manager's run object exists before the pipeline starts and is the one checked
        // afterwards. The run() two lines down is the helper of this class.
        QSignalSpy finished(m_manager->run(), &execution::Run::finished);
        run();
        QCOMPARE(m_manager->run()->state(), state);
        QCOMPARE(m_manager->run()->percent(), m_manager->overallPct());
        if (!cutFails)
            QCOMPARE(m_manager->run()->percent(), 100.0);
        // The error text is empty exactly when the proposal succeeded.
        QCOMPARE(m_manager->run()->errorText().isEmpty(), !cutFails);
        QCOMPARE(finished.size(), 1);
        // Once the proposal has ended, its run no longer points to the job of the last step.
        QVERIFY(!m_manager->run()->job());
    }

    // A proposal that is part of a longer run stops when that run's cancel handle is cancelled,
    // and its step with it; a later cancel of an old handle leaves a new proposal alone.
    void theCancelHandleOfTheCallerStopsTheProposal()
    {
        scriptSuccess();
        m_engine->steps[u"transcribe"_s].holds = true;
        support::CancellationToken outer;
        auto task =
            m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200, outer);
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        // One cancel has to travel from the caller's handle to the manager and on to the handle of
        // the running step, all within this call.
        outer.cancel();
        QCOMPARE(m_manager->statusKind(), Kind::Cancelled);
        QCOMPARE(m_engine->cancelledByHandle, QStringList{u"transcribe"_s});
        test::await(std::move(task));

        // The handle of a run that ended is cancelled while a new proposal runs.
        support::CancellationToken earlier;
        // The first run left the step set to hold, and this run is awaited without anyone to
        // release it.
        m_engine->steps[u"transcribe"_s].holds = false;
        test::await(
            m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200, earlier));
        QCOMPARE(m_manager->statusKind(), Kind::Succeeded);
        m_engine->steps[u"transcribe"_s].holds = true;
        auto again = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        // The run that used this handle has ended, so the manager must no longer react to it.
        earlier.cancel();
        QCOMPARE(m_manager->statusKind(), Kind::Running);
        m_engine->release();
        test::await(std::move(again));
        QCOMPARE(m_manager->statusKind(), Kind::Succeeded);
        // Still the single entry from the first part: the late cancel reached no step of the new
        // proposal.
        QCOMPARE(m_engine->cancelledByHandle, QStringList{u"transcribe"_s});
    }

    void cancelOutsideARunChangesNothing()
    {
        QSignalSpy status(m_manager.get(), &pipeline::JobManager::statusChanged);
        m_manager->cancel();
        QCOMPARE(m_manager->statusKind(), Kind::Idle);
        scriptSuccess();
        run();
        // Counted after the run has ended, so the comparison shows that a late cancel does not
        // even announce a status again.
        const int changes = status.size();
        m_manager->cancel();
        QCOMPARE(m_manager->statusKind(), Kind::Succeeded);
        QCOMPARE(status.size(), changes);
    }

    // Overlaps two runs: the first is cancelled but its output stays open, and it ends while the
    // second is in its last stage. Its end must not touch the status or the warnings of the
    // second.
    void aNewRunAfterACancelIsNotDisturbedByTheOldOne()
    {
        scriptSuccess();
        auto &clean = m_engine->steps[u"clean_transcript"_s];
        clean.lines = {start(u"clean_transcript"_s), warning(u"clean_transcript"_s, u"from the old run"_s)};
        clean.holds = true;
        // Keeps the reader open after the cancel, so the first task is still waiting when the
        // second run starts.
        clean.readerLingers = true;
        auto first = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::CleanTranscript));
        m_manager->cancel();

        // The new run's cleaning goes through; the old one's output is still open meanwhile.
        m_engine->steps[u"clean_transcript"_s] = {{start(u"clean_transcript"_s), done(u"clean_transcript"_s)},
                                                  inEdit(u"transcript.clean.json"_s),
                                                  6};
        // Keeps the second run going until the first has ended; otherwise there would be no
        // overlap to check.
        m_engine->steps[u"cut_decision"_s].holds = true;
        auto second = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1200);
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::CutDecision));

        m_engine->exitChildren(); // the old cleaning ends now
        test::await(std::move(first));
        QCOMPARE(m_manager->statusKind(), Kind::Running);
        // The warning of the cancelled run must not turn up in the list of the new one.
        QVERIFY(m_manager->warnings().isEmpty());

        // If the step has not reached its wait yet, the launcher remembers the release and lets it
        // through when it does.
        m_engine->release();
        test::await(std::move(second));
        QCOMPARE(m_manager->statusKind(), Kind::Succeeded);
        QVERIFY(m_manager->warnings().isEmpty());
    }

    void warningsAreKeptWithTheirStages()
    {
        scriptSuccess();
        m_engine->steps[u"pack_transcripts"_s].lines = {
            start(u"pack_transcripts"_s), warning(u"pack_transcripts"_s, u"first"_s),
            warning(u"pack_transcripts"_s, u"second"_s), done(u"pack_transcripts"_s)};
        m_engine->steps[u"cut_decision"_s].lines = {
            start(u"cut_decision"_s), warning(u"cut_decision"_s, u"third"_s), done(u"cut_decision"_s)};
        run();
        const auto &warnings = m_manager->warnings();
        QCOMPARE(m_manager->warningTexts(), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
        QCOMPARE(warnings[0].stage, pipeline::PipelineStage::PackTranscripts);
        QCOMPARE(warnings[2].stage, pipeline::PipelineStage::CutDecision);
        // Two warnings from the same stage still get ids of their own.
        QVERIFY(warnings[0].id != warnings[1].id);
        QVERIFY(m_manager->cutDecisionRun());
        // The cut decision's own record holds its one notice, while the manager's list has those
        // of both stages.
        QCOMPARE(m_manager->cutDecisionRun()->notices.size(), 1);

        // Puts the scripts without warnings back. The second run has to start with an empty list
        // instead of adding to the old one.
        scriptSuccess();
        run();
        QVERIFY(m_manager->warnings().isEmpty());
    }

    void theCutDecisionIsStartedWithItsModule()
    {
        scriptSuccess();
        run(1200, EngineClient::CutGrade::aggressive());
        // The cut decision is the last of the four steps, so its call is the last one recorded.
        const auto &call = m_engine->calls.last();
        QCOMPARE(call.step, u"cut_decision"_s);
        QCOMPARE(call.module, u"helpers.cut_decision"_s);
        // It reads the cleaned transcript, not the raw one. The grade's own arguments come between
        // the file paths and the fixed options.
        QCOMPARE(call.arguments,
                 (QStringList{inEdit(u"transcript.clean.json"_s), u"-o"_s, inEdit(u"edit.edl.json"_s)} +
                  EngineClient::CutGrade::aggressive().arguments() +
                  QStringList{u"--cut-grade"_s, u"aggressive"_s, u"--video"_s, source(),
                              u"--content-profile"_s, u"auto"_s, u"--pause-vision"_s}));
        QCOMPARE(m_engine->calls.first().arguments,
                 (QStringList{source(), u"-o"_s, inEdit(u"transcript.json"_s)}));
        // Packing is the third call. It gets the edit folder instead of single files.
        QCOMPARE(m_engine->calls[2].arguments, (QStringList{u"--edit-dir"_s, editDir()}));
    }

    // Without a run there is no source length, so the four rows are pending and carry no estimate.
    void phaseRowsBeforeAnyRun()
    {
        const auto rows = m_manager->phaseRows(m_clock.after(0));
        QCOMPARE(rows.size(), 4);
        for (const auto &row : rows)
            QCOMPARE(row.status,
                     pipeline::PipelinePhaseRow::Status(pipeline::PipelinePhaseRow::Pending{std::nullopt}));
        // Even after 10,000 quiet seconds nothing is stalled, because no stage is running.
        QCOMPARE(m_manager->activity(m_clock.after(10'000)), ProgressActivity::active());
    }

    void aQuietStageIsStalled_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("quietFor");
        QTest::addColumn<bool>("stalled");
        // 0.044 s per second of an 1800 s source after a start-up of 2 s: 81.2 s, twice that 162.4 s.
        QTest::newRow("within the threshold") << QStringList() << 162.0 << false;
        QTest::newRow("past the threshold") << QStringList() << 163.0 << true;
        // 37 s of silence is far below 162.4 s, yet it has to count as stalled once a heartbeat
        // has been seen.
        QTest::newRow("heartbeats shorten it")
            << QStringList{uR"({"event":"progress","step":"transcribe","heartbeat":true})"_s} << 37.0 << true;
    }

    void aQuietStageIsStalled()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, quietFor);
        QFETCH(bool, stalled);
        scriptSuccess();
        // Planted before the run, so the estimate rests on this factor and not on the default one.
        m_defaults->setDouble(
            pipeline::PipelineFactorStore::factorKeyName(pipeline::PipelineStage::Transcribe), 0.044);
        // The numbers in the data rows depend on this start-up. If it changes, this line fails
        // first and shows why.
        QCOMPARE(pipeline::PipelineStages::startupSeconds(pipeline::PipelineStage::Transcribe), 2.0);
        m_engine->steps[u"transcribe"_s].lines = lines;
        m_engine->steps[u"transcribe"_s].holds = true;
        auto task = m_manager->runPipeline(source(), editDir(), EngineClient::CutGrade::gentle(), 1800);
        QTRY_COMPARE(m_manager->currentStage(),
                     std::optional<pipeline::PipelineStage>(pipeline::PipelineStage::Transcribe));
        // The heartbeat line is applied shortly after the stage begins, so the test waits for it.
        // With no lines the comparison holds at once.
        QTRY_COMPARE(m_manager->currentStageHeartbeatSeen(), !lines.isEmpty());

        // Asks about a later moment without moving the clock, so the silence is exactly quietFor
        // seconds long.
        const QDateTime at = m_clock.after(quietFor);
        const ProgressActivity activity = m_manager->activity(at);
        QCOMPARE(activity.isStalled(), stalled);
        const auto row = std::get<pipeline::PipelinePhaseRow::Running>(m_manager->phaseRows(at)[0].status);
        // The row and the manager have to judge the same moment alike.
        QCOMPARE(row.activity, activity);
        // 163 s is 2 minutes and 43 seconds, hence the 2:43 in the text.
        if (quietFor == 163.0) {
            QCOMPARE(
                pipeline::PipelinePhaseList::stallWarning(row).value_or(QString()),
                u"No progress for 2:43: the step may be stuck. Cancel and try again if nothing changes."_s);
        }
        // The step is still holding, and cancelling is what lets the task end.
        m_manager->cancel();
        test::await(std::move(task));
    }
};

LUMVARDE_TEST(JobManagerTest)
#include "JobManagerTest.moc"
