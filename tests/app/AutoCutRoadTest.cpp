/*
 * Takes one spoken clip through import, the automatic cut queue and the engine, then checks where
 * the run ends: waiting for approval, or rendered when automatic approval is on. initTestCase
 * prepares the clip once, and each test copies it into the temporary folder of its own Store, so
 * the tests share no settings or projects. drop() sets up the gates, imports the clip and hands
 * back its run. The tests then follow the run's stage signal until it finishes, and inspect its
 * outcome, its coordinator and the files in the edit folder.
 */
#include "TestGrants.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "support/AppInfo.h"

#include "app/AppComposition.h"
#include "app/AppStore.h"
#include "autocut/AutoCutCoordinator.h"
#include "cut/ApproveModel.h"
#include "execution/PathResolver.h"
#include "export/ExportModel.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "projects/ImportService.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;

// A spoken clip dropped on the window with cutting on import on goes the whole road through the
// stand-in engine the build lays out, without a click: proposal, then approval or render.
class AutoCutRoadTest : public QObject
{
    Q_OBJECT

    test::TempDir m_fixtures;
    // The path both tests copy from: the padded clip made in initTestCase, or the recording named
    // in the environment. The tests leave the file itself untouched.
    QString m_clip;
    // The live stages the last run went through, as PipelineStage values (-1 for none).
    QList<int> m_stages;

    // An application store without a window, over a folder of its own. The store gets plain
    // pointers to the settings, library, registry and factors held here, so they must outlive it.
    // That is why it is declared last and reset first.
    struct Store
    {
        // Declared first so that it is destroyed last, after the members whose files lie in it.
        test::TempDir dir;
        std::unique_ptr<preferences::Settings> settings;
        project::ProjectStore projects;
        std::unique_ptr<projects::IndexCache> index;
        std::unique_ptr<project::ProjectSourceScopes> scopes;
        std::unique_ptr<projects::ProjectLibrary> library;
        std::unique_ptr<pipeline::PipelineFactorStore> factors;
        ActiveJobRegistry registry;
        std::unique_ptr<app::AppStore> store;

        Store()
        {
            settings = std::make_unique<preferences::Settings>(
                UserDefaults::atPath(dir.filePath(u"settings.json"_s)), [] { return false; });
            index = std::make_unique<projects::IndexCache>(dir.filePath(u"index"_s));
            scopes = std::make_unique<project::ProjectSourceScopes>(project::SandboxAccessMode::direct);
            // The index and the scopes must exist by now, since both are dereferenced here.
            library =
                std::make_unique<projects::ProjectLibrary>(projects, *index, *scopes, test::testGrants());
            // Works on the same defaults object as the settings, hence on the same settings.json.
            factors = std::make_unique<pipeline::PipelineFactorStore>(settings->defaults());
            // Only the import service is handed over; the rest stays owned by this struct.
            store = app::AppComposition::makeStore(
                {.settings = settings.get(),
                 .library = library.get(),
                 .registry = &registry,
                 .factors = factors.get(),
                 .importService = std::make_unique<projects::ImportService>(projects, test::testGrants())});
        }
        ~Store()
        {
            // The store goes while everything it points to still stands, then the library before
            // the index and scopes it was built on. Left to declaration order, the registry and
            // the factors would go between the two.
            store.reset();
            library.reset();
        }
    };

    // Drops the clip as the window does, with the gates the shell attaches; its run is returned.
    static const AutoCutRun *drop(Store &s, const QString &clip)
    {
        // Awaited before the queue is attached and the clip imported, so the gates already have
        // their answers when the import asks for a cut.
        test::await(s.store->readiness()->refresh(readiness::ReadinessModel::Trigger::retry));
        s.store->autoCut()->attach(s.store->readiness());
        test::await(s.store->importForCutting({clip}));
        // Found through the selection, so this counts on the import having selected the new
        // project. The callers check the pointer before using it.
        return s.store->autoCut()->run(s.store->state()->selectedProjectID());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the test functions, so a missing
        // engine shows up as this one message and not as two long timeouts.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        // scripts/bench-autocut hands in a longer recording of its own.
        if (const QString given = qEnvironmentVariable("LUMVARDE_AUTOCUT_BENCH_CLIP"); !given.isEmpty()) {
            // Used as it is: no speech is made and the padding step below is skipped.
            m_clip = given;
            return;
        }
        const QString spoken =
            test::makeSpeechClip(m_fixtures.path(), u"spoken.mov"_s,
                                 {u"Hello and welcome to this short recording."_s,
                                  u"Today we look at cutting a video."_s, u"Thanks for watching."_s},
                                 {0.4, 1.5, 0.5});
        QVERIFY(!spoken.isEmpty());
        // Sound padded to the picture's length, so the delivery file's streams agree and the MP4 is
        // published (the render refuses picture and sound that drift apart).
        m_clip = m_fixtures.filePath(u"talk.mov"_s);
        // apad extends the sound without end and -shortest stops the output with the picture: 5.8
        // s of sound under 6 s of picture becomes about 6 s. The picture is copied, while the
        // filtered sound has to be encoded again. The "file:" prefix keeps ffmpeg from reading a
        // colon in the path as a protocol.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, spoken,
                                             u"-c:v"_s, u"copy"_s, u"-af"_s, u"apad"_s, u"-c:a"_s, u"aac"_s,
                                             u"-shortest"_s, u"file:"_s + m_clip}),
                 0);
    }

    void aDroppedClipLandsOnApproval()
    {
        Store s;
        const QString clip = s.dir.filePath(u"talk.mov"_s);
        QVERIFY(QFile::copy(m_clip, clip));
        QElapsedTimer clock;
        // Started before the drop, so the logged time includes the readiness check and the import.
        clock.start();
        const AutoCutRun *run = drop(s, clip);
        QVERIFY(run);
        QList<int> stages;
        // Keeps a stage only when it differs from the last one kept: 1, 1, 2 is stored as 1, 2.
        // Changes made before drop() returned are not in the list.
        connect(run, &AutoCutRun::liveStageChanged, this, [run, &stages] {
            if (stages.isEmpty() || stages.last() != run->liveStageValue())
                stages.append(run->liveStageValue());
        });
        // Keeps the event loop turning while it waits, which the run needs to move on; it gives up
        // after four minutes.
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 240000);
        m_stages = stages;
        qInfo("automatic cut: %.1f s", double(clock.elapsed()) / 1000.0);
        QCOMPARE(run->outcomeName(), u"landedOnApproval"_s);
        QVERIFY(run->coordinator());
        QCOMPARE(run->coordinator()->stateName(), u"landedOnApproval"_s);
        // The chain ran as one run, through the proposal and the coordinator.
        QVERIFY(run->chain()->succeeded());
        QVERIFY(run->jobManager()->run()->succeeded());
        QVERIFY(run->coordinator()->run()->succeeded());
        const QString edl = QDir(run->project().editDirPath()).filePath(u"edit.edl.json"_s);
        QVERIFY(QFileInfo::exists(edl));
        // The cut is on disk but names no approver: the run stopped short of approving it.
        QVERIFY(!cut::ApproveModel::approvedByOnDisk(support::EditFolder::holding(edl)));
        // The claim on the folder went with the run.
        QVERIFY(!project::EDLWriteGate::refusal(run->project().editDirPath(),
                                                project::EDLWriteGate::Owner::surface()));
    }

    void withAutomaticApprovalTheClipIsRendered()
    {
        Store s;
        // Set before the drop, so the setting is in place when the run is made. The test above
        // leaves it at its default.
        s.settings->autoCut()->setAutoCutAutoApprove(true);
        const QString clip = s.dir.filePath(u"talk.mov"_s);
        QVERIFY(QFile::copy(m_clip, clip));
        QElapsedTimer clock;
        clock.start();
        const AutoCutRun *run = drop(s, clip);
        QVERIFY(run);
        QList<int> stages;
        connect(run, &AutoCutRun::liveStageChanged, this, [run, &stages] {
            if (stages.isEmpty() || stages.last() != run->liveStageValue())
                stages.append(run->liveStageValue());
        });
        QTRY_VERIFY_WITH_TIMEOUT(run->isFinished(), 240000);
        m_stages = stages;
        qInfo("automatic cut: %.1f s", double(clock.elapsed()) / 1000.0);
        QVERIFY(run->coordinator());
        // On failure this prints the step, the message and the warnings too, since the outcome's
        // name alone would not tell where the run stopped.
        QVERIFY2(run->outcomeName() == u"rendered"_s,
                 qPrintable(run->outcomeName() + u" "_s + run->outcomeStep() + u" "_s +
                            run->outcomeMessage() + u" "_s + run->coordinator()->warnings().join(u" | "_s)));
        const QString editDir = run->project().editDirPath();
        // An automatic approval signs with "auto:" and the application's version, so version 1.2.0
        // would give "auto:1.2.0".
        QCOMPARE(cut::ApproveModel::approvedByOnDisk(support::EditFolder(editDir)),
                 std::optional<QString>(u"auto:"_s + lumvarde::support::applicationVersion()));
        // With an empty version the comparison above would also accept a bare "auto:".
        QVERIFY(!lumvarde::support::applicationVersion().isEmpty());
        // The run's export knows the selected assistant for its English subtitles.
        QVERIFY(run->models() && run->models()->exportModel);
        QCOMPARE(run->models()->exportModel->translateToggleLabel(),
                 u"Generate English subtitles (on this computer)"_s);
        // Changed after the run has finished: the same export model must give the new label, so
        // the label has to follow the setting and not a copy taken at the start.
        s.settings->assistant()->setBrainProvider(u"claude"_s);
        QCOMPARE(run->models()->exportModel->translateToggleLabel(),
                 u"Generate English subtitles (via Claude Code)"_s);
        // No channel is connected: said as the final message and among the warnings.
        QCOMPARE(run->coordinator()->messageText(), u"Export done: YouTube not connected."_s);
        QVERIFY(run->coordinator()->warnings().contains(u"Export done: YouTube not connected."_s));
        // A finished run shows no live stage and leaves nothing waiting in the queue.
        QVERIFY(!run->liveStage());
        QVERIFY(s.store->autoCut()->order().isEmpty());
        // The sidebar followed the proposal's stages and then the export's render.
        QVERIFY2(m_stages.contains(int(pipeline::PipelineStage::Transcribe)) &&
                     m_stages.contains(int(pipeline::PipelineStage::Render)),
                 qPrintable(QString::number(m_stages.size())));
        QVERIFY(run->reloadTick() > 0);
    }
};

LUMVARDE_TEST(AutoCutRoadTest)
#include "AutoCutRoadTest.moc"
