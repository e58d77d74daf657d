/*
 * Runs the proposal pipeline from end to end: a generated spoken clip goes through real child
 * processes and ends as a cut document on disk. The clip and its duration are made once and shared
 * by the tests, while each test has its own edit folder, defaults file, registry and job manager.
 * One run is awaited to its success, the other is cancelled midway. The order of the steps in the
 * cancelled run matters, because the manager reports the cancellation before the process has
 * ended.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/MediaDuration.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/CutDocument.h"
#include "project/EDL.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// A whole proposal of a spoken clip through the stand-in engine the build lays out in the
// application's resources, run the way the application runs it.
class ProposalRunTest : public QObject
{
    Q_OBJECT

    test::TempDir m_dir;
    // Set once in initTestCase and only read by the tests.
    QString m_clip;
    std::optional<double> m_duration;

    // Builds a new client for each job manager, so no runner state is carried from one test to the
    // next.
    [[nodiscard]] static EngineClient engine()
    {
        return EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                            QString());
    }

private Q_SLOTS:
    // Qt Test calls this once before the tests and skips them all if it fails, so they may rely on
    // the clip and its duration.
    void initTestCase()
    {
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        m_clip = test::makeSpeechClip(m_dir.path(), u"talk.mov"_s,
                                      {u"Hello and welcome to this short recording."_s,
                                       u"Today we look at cutting a video."_s, u"Thanks for watching."_s},
                                      {0.4, 3.0, 0.5});
        QVERIFY(!m_clip.isEmpty());
        m_duration = test::await(MediaDuration::seconds(m_clip));
        QVERIFY(m_duration);
    }

    void aSpokenClipGetsAProposedCut()
    {
        const QString editDir = m_dir.filePath(u"edit/talk"_s);
        // The folder is created up front; the run is given a path that already exists.
        QVERIFY(QDir().mkpath(editDir));
        // Kept in a variable because the factors learned during the run are read back from it
        // below.
        auto defaults = UserDefaults::atPath(m_dir.filePath(u"defaults.json"_s));
        pipeline::PipelineFactorStore factors(defaults);
        // Declared before the manager, as are the factors, so both outlive the manager that refers
        // to them.
        ActiveJobRegistry registry;
        pipeline::JobManager manager(engine(), {}, factors, registry);

        // Returns when the run has ended, whether well or badly; the outcome is then read from the
        // manager's status.
        test::await(manager.runPipeline(m_clip, editDir, EngineClient::CutGrade::gentle(), m_duration));

        const QString edl = editDir + u"/edit.edl.json"_s;
        const auto &status = manager.status();
        // A status without an error gets a fixed text, so the message does not dereference an
        // empty error.
        QVERIFY2(status.kind() == pipeline::JobManager::StatusKind::Succeeded,
                 status.error() ? qPrintable(status.error()->description()) : "not succeeded");
        QCOMPARE(status.edl(), std::optional<QString>(edl));
        QCOMPARE(manager.overallPct(), 100.0);
        // One duration for each stage of a proposal; rendering is not part of it.
        QCOMPARE(manager.stageDurations().size(), 4);
        for (const pipeline::PipelineStage stage : pipeline::PipelineStages::proposeCases()) {
            QVERIFY(manager.stageDurations().value(stage) > 0);
            // A finished run teaches the store a factor for each stage. The defaults file began
            // empty, so the sample count must be exactly 1; a second run on the same file would
            // raise it.
            QVERIFY2(defaults->doubleValue(pipeline::PipelineFactorStore::factorKeyName(stage)),
                     qPrintable(pipeline::PipelineStages::stepName(stage)));
            QCOMPARE(defaults->doubleValue(pipeline::PipelineFactorStore::samplesKeyName(stage)),
                     std::optional<double>(1));
        }
        QVERIFY(QFileInfo(editDir + u"/transcript.json"_s).size() > 0);
        QVERIFY(QFileInfo(editDir + u"/transcript.clean.json"_s).size() > 0);
        // Reads the document back with the project's own reader, so a file that merely exists but
        // cannot be decoded fails the test.
        const auto decoded = project::CutDocument::readNow(support::EditFolder::holding(edl)).result();
        QVERIFY2(decoded.ok(), decoded.ok() ? "" : qPrintable(project::describe(decoded.error())));
        QVERIFY(manager.cutDecisionRun());
        QVERIFY(!manager.hasRunningJob());
    }

    void aCancelledRunKeepsItsJobUntilTheChildHasGone()
    {
        const QString editDir = m_dir.filePath(u"edit/cancelled"_s);
        QVERIFY(QDir().mkpath(editDir));
        pipeline::PipelineFactorStore factors(UserDefaults::atPath(m_dir.filePath(u"cancelled.json"_s)));
        ActiveJobRegistry registry;
        pipeline::JobManager manager(engine(), {}, factors, registry);

        // Not awaited yet: the run has to be in progress while the test cancels it.
        auto run = manager.runPipeline(m_clip, editDir, EngineClient::CutGrade::gentle(), m_duration);
        // Waits for the first event of a stage, which shows that the engine is really at work. An
        // earlier cancel could come before there is a process to stop.
        QTRY_VERIFY_WITH_TIMEOUT(manager.currentStageLastEventAt().has_value(), 20000);
        manager.cancel();
        QCOMPARE(manager.statusKind(), pipeline::JobManager::StatusKind::Cancelled);
        QVERIFY(!manager.currentStage());
        // Status and stage change at once, but the job counts as running until its process has
        // ended.
        QVERIFY(manager.hasRunningJob());

        // The task can only be moved, not copied. Awaiting it lets the run wind down before the
        // manager is destroyed, and the status must still be Cancelled afterwards.
        test::await(std::move(run));
        QCOMPARE(manager.statusKind(), pipeline::JobManager::StatusKind::Cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.hasRunningJob(), 10000);
        // A cancelled run leaves neither measured durations nor a cut document behind.
        QCOMPARE(manager.stageDurations().size(), 0);
        QVERIFY(!QFileInfo::exists(editDir + u"/edit.edl.json"_s));
    }
};

LUMVARDE_TEST(ProposalRunTest)
#include "ProposalRunTest.moc"
