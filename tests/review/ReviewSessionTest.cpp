/*
 * Drives a review session against a project folder in a temporary directory, with a shell script
 * in the engine's place and a fake pause judge. SessionFixture holds the settings, the job
 * registry, the script and the host callbacks. A session made from it points into the fixture, so
 * the tests declare the fixture first and the session goes before it. Most checks change files on
 * disk or settings, let the session read them again, and compare the phases, models and recorded
 * engine calls. Much of that reading runs on workers, so results are either awaited or polled with
 * the QTRY macros.
 */
#include "../autocut/QueueFixture.h"
#include "../execution/FakeEngine.h"
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "autocut/VisionJudge.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/CutGradeModel.h"
#include "cut/PauseMapModel.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "publish/YouTubeAssetsModel.h"
#include "publish/YouTubeTokenStore.h"
#include "review/ProjectWorkspace.h"
#include "review/ReviewSession.h"
#include "support/AdvisoryLock.h"
#include "support/UserDefaults.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <QCoroSignal>

#include <memory>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

// A pause judge whose running flag the test sets.
class FakeJudge final : public autocut::VisionJudge
{
public:
    // Set from outside through SessionFixture::judges; hasRunningJob() reports it unchanged, which
    // is how a test makes a teardown find a job to cancel.
    bool running = false;
    int cancels = 0;
    QCoro::Task<> run(support::CancellationToken) override { co_return; }
    void cancel() override
    {
        // Counting the calls lets a test tell one cancel from two. Clearing running makes
        // hasRunningJob() false from here on, so the same job is not found running a second time.
        ++cancels;
        running = false;
    }
    [[nodiscard]] State state() const override { return {}; }
    [[nodiscard]] bool preFilterRan() const override { return false; }
    [[nodiscard]] HeldEngineNotices engineNotices() const override { return {}; }
    [[nodiscard]] std::optional<QString> runNote() const override { return std::nullopt; }
    void setResolvedFallback(cut::VisionResolution) override {}
    [[nodiscard]] bool hasRunningJob() const override { return running; }
};

// Lets project reloads wait until the test opens the gate; once open it stays open, so a reload
// that comes after the opening (the session may reload the row once more) goes at once.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open()
    {
        // The flag is set before the signal goes out: a reload resumed by opened() may lead
        // straight to another one, and that one must find the gate open instead of waiting for a
        // signal that has already passed.
        m_open = true;
        Q_EMIT opened();
    }
    [[nodiscard]] bool isOpen() const { return m_open; }
Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// One project with a cut in a temporary folder, the settings, a private job registry, and a host
// whose selection and project reload the test drives.
class SessionFixture
{
public:
    SessionFixture()
        : defaults(UserDefaults::atPath(dir.filePath(u"settings.json"_s))), settings(defaults),
          factors(defaults)
    {
        // The fixture's project starts out selected, because its id is the text of its edit
        // folder. A test that wants another project selected assigns a different path to this
        // field.
        selected = editDir();
        QDir().mkpath(editDir());
        // These are 11 bytes, the size_bytes that the source fingerprints in the approved cuts
        // below give for talk.mov. Changing the text means changing those numbers too.
        test::writeFile(dir.filePath(u"talk.mov"_s), "video bytes");
        writeCut(cuts::document(cuts::threeSegments()));
    }

    // Models given up by a session go with the event loop; they go before what they were built on.
    ~SessionFixture()
    {
        // Delivers the pending deleteLater() deletions without running the event loop. A
        // destructor's body runs before the members are destroyed, so the registry, the store and
        // the settings are still there for models that hold pointers to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // settings.json lies in dir, which is destroyed with the members after this body. A write
        // still under way has to finish while the folder exists.
        UserDefaults::waitForPendingWrites();
    }

    // This path is also the text of the project's id, so reloadsAsked, rowsReplaced and selected
    // are all compared with it.
    [[nodiscard]] QString editDir() const { return dir.filePath(u"edit/talk"_s); }
    // The engine steps started so far, one line each: the module and its arguments.
    [[nodiscard]] QStringList engineCalls() const
    {
        return QString::fromUtf8(test::readFile(engine.filePath(u"calls"_s)))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    [[nodiscard]] QString edlPath() const { return editDir() + u"/edit.edl.json"_s; }

    // A failing QVERIFY marks the test as failed but returns from this helper alone; the caller
    // goes on with its next line.
    void writeCut(const cuts::Json &json) { QVERIFY(cuts::write(edlPath(), json)); }

    // Builds the row in memory from the given cut and does not touch the file at edlPath(). A test
    // in which the session also reads the disk has to pass the same cut to writeCut(), or the row
    // and the file tell different stories.
    [[nodiscard]] project::Project project(const cuts::Json &cut) const
    {
        project::Project made;
        made.state = project::ProjectState::imported(u"talk"_s, dir.filePath(u"talk.mov"_s), editDir(),
                                                     QDateTime::currentDateTimeUtc());
        made.edl = cuts::decoded(cut);
        return made;
    }
    [[nodiscard]] project::Project project() const { return project(cuts::document(cuts::threeSegments())); }

    // The callbacks capture the fixture by pointer and read its fields when they are called. That
    // is why a test can change selected, holdReloads or rowsFor after the session has been made.
    [[nodiscard]] ReviewHost host()
    {
        ReviewHost host;
        host.selectedProjectID = [this] { return project::ProjectId::fromText(selected); };
        host.reloadProject = [this](project::ProjectId id,
                                    std::function<bool()> whileCurrent) -> QCoro::Task<> {
            // Noted before any waiting, so a test can see that a reload has been asked for while
            // the gate still holds it back.
            reloadsAsked.append(id.text());
            if (holdReloads) {
                QCoro::Task<> opened = waitForGate();
                co_await std::move(opened);
            }
            // Asked after the gate, not before it: a selection that changed during the wait must
            // count. When it answers false the row is left alone and rowsReplaced stays as it was.
            if (whileCurrent()) {
                rowsReplaced.append(id.text());
                // Hands the session the cut as it is on disk now, not the one it was made with.
                // Tests that leave rowsFor unset see only what the session picks up by itself.
                if (rowsFor)
                    rowsFor->setProject(project(cuts::fileJson(edlPath())));
            }
        };
        host.setRunningStage = [this](std::optional<pipeline::PipelineStage> stage, project::ProjectId id) {
            stages.append({stage, id.text()});
        };
        return host;
    }

    QCoro::Task<> waitForGate()
    {
        // opened() is not repeated for late comers. Without this check a wait that begins after
        // the opening would never resume.
        if (gate.isOpen())
            co_return;
        auto opened = qCoro(&gate, &Gate::opened);
        co_await opened;
    }

    // Makes a session wired to this fixture. It receives plain pointers to settings, registry,
    // store, factors and grants, so it must be gone before the fixture is. Without a queue
    // argument the host's autoCut is null, the case that
    // primaryActionWithoutAQueueLeavesTheCockpit covers.
    [[nodiscard]] std::unique_ptr<ReviewSession> make(const project::Project &project,
                                                      autocut::AutoCutQueue *queue = nullptr)
    {
        ReviewSessionInputs inputs;
        inputs.project = project;
        inputs.engine = EngineClient(engine.runner(30, 2), QString());
        inputs.settings = &settings;
        // Answers every lookup with no value, so no test depends on what the keychain of the
        // machine holds.
        inputs.keychainRead = [](const QString &) { return std::optional<QString>(); };
        inputs.youtubeTokenKeychain = std::make_shared<RealYouTubeTokenKeychain>(true);
        inputs.models.registry = &registry;
        inputs.models.projectStore = &store;
        inputs.models.factors = &factors;
        inputs.grantStore = &grants;
        inputs.models.makeJudge = [this](autocut::VisionJudgeSetup) -> std::unique_ptr<autocut::VisionJudge> {
            auto judge = std::make_unique<FakeJudge>();
            // The session owns the judge; the fixture keeps a QPointer, which turns null when the
            // judge is deleted. The judge is also registered here, since
            // everyJobModelIsRegisteredBeforeTheScreenAppears expects each job model in the
            // registry.
            judges.append(judge.get());
            registry.registerModel(judge.get());
            return judge;
        };
        // Few tries and a short wait let a ledger write give up quickly when the lock is taken,
        // which dismissalFailsWhileTheLedgerIsLockedElsewhere brings about on purpose. The login
        // name below is the text that dismissalClearsTheModelsWarnings looks for in the ledger
        // file.
        inputs.ledgerOptions.lockTries = 2;
        inputs.ledgerOptions.lockWaitMs = 1;
        inputs.ledgerOptions.loginName = [] { return u"ann"_s; };
        // Points the series lookup into the temporary folder, so a manifest in the real home of
        // whoever runs the tests cannot change a result.
        inputs.seriesLookup.accountHome = dir.filePath(u"home"_s);
        ReviewHost withQueue = host();
        withQueue.autoCut = queue;
        return std::make_unique<ReviewSession>(std::move(inputs), std::move(withQueue));
    }

    // Must stay the first member. Members are initialised in the order of their declaration, and
    // the constructor builds defaults from a path in this folder, then settings and factors from
    // defaults. In the reverse order at the end, the folder goes last.
    test::TempDir dir;
    // Every step records its module and arguments on one line and succeeds; the youtube.md step
    // writes one beside the cut it was given, and with "write-render" the render and the captions
    // write their files.
    test::FakeEngine engine{R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
shift
echo "$*" >> "$D/calls"
if [ "$1" = helpers.render ] && [ -f "$D/fail-render" ]; then echo "render: encoder crashed" >&2; exit 1; fi
if [ "$1" = helpers.render ] && [ -f "$D/write-render" ]; then printf 'frames' > "$4"; fi
if [ "$1" = helpers.export_captions ] && [ -f "$D/write-render" ]; then
  prev=; for a in "$@"; do
    if [ "$prev" = -o ]; then
      printf '1\n00:00:00,000 --> 00:00:01,000\nhi\n' > "$a.srt"; printf 'WEBVTT\n\n00:00.000 --> 00:01.000\nhi\n' > "$a.vtt"
    fi; prev=$a
  done
fi
if [ "$1" = helpers.youtube_assets ]; then
  printf 'TITLE\nA title from the engine\n' > "$(dirname "$3")/youtube.md"
fi
exit 0
)SH"};
    std::shared_ptr<UserDefaults> defaults;
    preferences::Settings settings;
    pipeline::PipelineFactorStore factors;
    ActiveJobRegistry registry;
    project::ProjectStore store;
    project::SandboxGrantStore grants{project::SandboxAccessMode::direct, std::nullopt};
    // The id text the host reports as selected; read anew at each call.
    QString selected;
    // While true, a reload stops at the gate after it has been noted in reloadsAsked. It takes
    // effect for reloads that begin after it was set.
    bool holdReloads = false;
    Gate gate;
    QStringList reloadsAsked;
    // The reloads that got past whileCurrent(). An id in reloadsAsked but not here was either
    // still waiting or no longer selected.
    QStringList rowsReplaced;
    // The session whose row a reload replaces with the cut on disk, as the library would.
    QPointer<ReviewSession> rowsFor;
    QList<QPair<std::optional<pipeline::PipelineStage>, QString>> stages;
    // In the order the sessions asked for them, so first() belongs to the first session that was
    // made.
    QList<QPointer<FakeJudge>> judges;
};

// Builds an equal notice at each call, so a test can hold one and compare the shown text with a
// fresh one. The "audible at 0:12" in it is what aHeldWarningIsKeptInTheLedger searches for in the
// ledger file.
EngineNotice redactionWarning()
{
    EngineNotice notice;
    notice.text = u"A redaction may leave a word audible at 0:12."_s;
    notice.fallback = notice.text;
    return notice;
}

// Takes the cut by value and returns the changed copy, so the caller's own stays unapproved. An
// approval here is the approver's name together with a fingerprint of the source; the name and
// size match the talk.mov that the fixture writes.
cuts::Json approvedForTheSource(cuts::Json cut)
{
    cut["audit"]["approved_by"] = "ann";
    cut["audit"]["source_fingerprint"] = cuts::Json::array({{{"role", "source"},
                                                             {"name", "talk.mov"},
                                                             {"size_bytes", 11},
                                                             {"duration_s", 30.0},
                                                             {"algorithm", "sha256"},
                                                             {"sha256", std::string(64, 'a')}}});
    return cut;
}

void setModified(const QString &path, const QDateTime &when)
{
    // ReadWrite without Truncate keeps the contents, and the file has to be open for setFileTime.
    // Call this after the last write to the file, since a later write would set the time to the
    // present again.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// An approved cut whose removed middle (10-20 s of 30) is a pause, rendered after it was written,
// shown with the facts read: the review stands at the publish step. Then the pause is kept, as
// the Copilot's proposal or the pause map does, which rewrites the cut and withdraws its approval.
void publishingThenPauseKept(SessionFixture &f, std::unique_ptr<ReviewSession> &session)
{
    cuts::Json cut = cuts::document(cuts::threeSegments());
    // The pause covers exactly the stretch the cut removes, 10 to 20 s, with the decision "cut".
    // Keeping it therefore brings back 10 s, and the 20 s that remain become 30.
    cut["pause_analysis"] = {{"pauses", cuts::Json::array({{{"start_s", 10.0},
                                                            {"end_s", 20.0},
                                                            {"freeze_ratio", 0.9},
                                                            {"motion_score", 0.1},
                                                            {"class", "dead-air"},
                                                            {"decision", "cut"},
                                                            {"decided_by", "mechanical"}}})}};
    // The plain fixture cut stands at CutPhase::grad, as phasesFollowTheFilesOnDisk shows. With a
    // stored level and an approval the review can stand further on.
    cut["audit"]["cut_grade"] = "standard";
    cut = approvedForTheSource(cut);
    f.writeCut(cut);
    const QString render = f.editDir() + u"/render.mp4"_s;
    QVERIFY(test::writeFile(render, "frames"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The cut is dated two minutes back and the render one minute back, so the render is the newer
    // by 60 s and counts as this cut's. When setKeep() below rewrites the cut at the present time,
    // the order turns round: the render is then about 60 s older than the cut.
    setModified(f.edlPath(), now.addSecs(-120));
    setModified(render, now.addSecs(-60));

    session = f.make(f.project(cut));
    // Set before the pause is kept, so that the reload which follows the rewrite gives this
    // session the new cut.
    f.rowsFor = session.get();
    session->appear();
    // The approval is read from the file in the background, and the facts about the render are
    // read separately. Both must be in before the phase can be compared.
    QTRY_VERIFY(session->approveModel()->approvedOnDisk());
    test::await(session->refreshArtifactFacts());
    QCOMPARE(session->effectivePhase(), CutPhase::publish);
    QCOMPARE(session->edl().remainingDurationS(), 20.0);

    // The id is the pause's start and end in milliseconds: 10.0 s and 20.0 s give 10000-20000.
    test::await(session->pauseMapModel()->setKeep(true, u"10000-20000"_s));
    QCOMPARE(session->pauseMapModel()->lastError(), std::nullopt);
}

} // namespace

// Each private slot is run by Qt Test as a test of its own. A slot whose name ends in _data fills
// the table for the slot of the same name without the ending, which then runs once for each row
// and reads its values with QFETCH.
class ReviewSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyJobModelIsRegisteredBeforeTheScreenAppears()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        const QList<JobBearingSurfaceModel *> registered = f.registry.models();
        const QList<JobBearingSurfaceModel *> owned = session->jobBearingModels();
        // With an empty list the loop below would pass without having checked anything.
        QVERIFY(!owned.isEmpty());
        for (JobBearingSurfaceModel *model : owned)
            QVERIFY2(registered.contains(model), typeid(*model).name());
        // The teardown stops the publishing models right after the export and the enhancement.
        QCOMPARE(owned.at(2), session->youtubeAssetsModel());
        // The positions 2 and 3 are fixed numbers, so a job model added before them in
        // jobBearingModels() changes what this test compares.
        QCOMPARE(owned.at(3), session->publishModel());
    }

    void aWrittenYoutubeMdReachesTheUploadForm_data()
    {
        QTest::addColumn<QString>("typedTitle");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<bool>("offered");
        QTest::newRow("untouched form") << QString() << u"A title from the engine"_s << false;
        QTest::newRow("user's own title stays") << u"Mine"_s << u"Mine"_s << true;
    }

    // The script writes a youtube.md with its own title beside the cut. A form the user has not
    // touched takes that title over; a form with the user's title keeps it and holds the new text
    // as a pending copy instead.
    void aWrittenYoutubeMdReachesTheUploadForm()
    {
        QFETCH(QString, typedTitle);
        QFETCH(QString, shownTitle);
        QFETCH(bool, offered);
        SessionFixture f;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        cut["audit"]["approved_by"] = "ann";
        cut["audit"]["source_fingerprint"] = cuts::Json::array({{{"role", "source"},
                                                                 {"name", "talk.mov"},
                                                                 {"size_bytes", 11},
                                                                 {"duration_s", 12.0},
                                                                 {"algorithm", "sha256"},
                                                                 {"sha256", std::string(64, 'a')}}});
        f.writeCut(cut);
        std::unique_ptr<ReviewSession> session = f.make(f.project(cut));
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        PublishModel *publish = session->publishModel();
        if (!typedTitle.isEmpty())
            publish->setTitle(typedTitle);

        QCoro::waitFor(session->youtubeAssetsModel()->generate());
        QCOMPARE(session->youtubeAssetsModel()->stateKind(), YouTubeAssetsModel::StateKind::Done);
        // The form reads the new file on its worker.
        QTRY_COMPARE(publish->pendingYoutubeMdCopy().has_value(), offered);
        // The two polls serve different rows. In the untouched form nothing is pending from the
        // start, so it is this one that waits for the worker. With the user's title the form
        // already reads "Mine", and the poll before this one does the waiting.
        QTRY_COMPARE(publish->title(), shownTitle);
    }

    // The cockpit's run, with "Generate YouTube assets" in its plan, makes youtube.md again once
    // it has exported, when the one the folder holds was made for an earlier cut.
    void theCockpitRunMakesTheCopyItsPlanPromises()
    {
        // Declared before the fixture and the session, so the queue that the session's host points
        // to is destroyed after them.
        test::QueueFixture q;
        q.scriptSteps(true);
        SessionFixture f;
        const cuts::Json cut = approvedForTheSource(cuts::document(cuts::threeSegments()));
        f.writeCut(cut);
        const QString copy = f.editDir() + u"/youtube.md"_s;
        QVERIFY(test::writeFile(copy, "TITLE\nAn earlier cut\n"));
        // The cut was written a moment ago, so a copy dated 120 s back is older than it and counts
        // as stale. Without this the two files could carry the same time.
        setModified(copy, QDateTime::currentDateTimeUtc().addSecs(-120));
        // The script looks only at whether this file exists, not at what it holds. With it the
        // render and caption steps leave real files behind.
        QVERIFY(test::writeFile(f.engine.filePath(u"write-render"_s), "1"));
        std::unique_ptr<ReviewSession> session = f.make(f.project(cut), q.queue.get());
        QTRY_VERIFY(session->youtubeAssetsModel()->folderFileStale());
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        session->exportModel()->setMusicBed(false);

        session->startAutoCut();
        QVERIFY(q.queue->run(session->projectID()));
        // The run is cancelled at once and the export is started by hand. The promise made by
        // startAutoCut() is expected to outlast the cancelled run and to be kept by this first
        // export.
        q.queue->cancel(session->projectID());
        test::await(session->exportModel()->exportCut(false));
        QCOMPARE(session->exportModel()->stateKind(), ExportModel::StateKind::Done);
        QTRY_VERIFY(f.engineCalls().join(u'\n').contains(u"helpers.youtube_assets"_s));
        QTRY_COMPARE(test::readFile(copy), QByteArray("TITLE\nA title from the engine\n"));
        QTRY_VERIFY(!session->youtubeAssetsModel()->folderFileStale());

        // A later export of the user's own promises nothing.
        const qsizetype calls = f.engineCalls().size();
        // Makes the copy older than the cut again. Staleness is thus the same as before the first
        // export, and what differs is that no cockpit run has promised anything since.
        setModified(copy, QDateTime::currentDateTimeUtc().addSecs(-300));
        test::await(session->exportModel()->exportCut(false));
        QCOMPARE(session->exportModel()->stateKind(), ExportModel::StateKind::Done);
        // Looks only at the lines added after calls was taken, because the youtube_assets step of
        // the first export is still in the list.
        QVERIFY(!f.engineCalls().mid(calls).join(u'\n').contains(u"helpers.youtube_assets"_s));
    }

    void copilotIsBuiltForTheProjectAndAmongTheJobModels()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        copilot::CopilotModel *copilot = session->copilotModel();
        QVERIFY(copilot);
        QCOMPARE(copilot->phaseKind(), copilot::CopilotModel::Phase::Idle);
        QCOMPARE(copilot->brainInput().projectName, u"talk"_s);
        QCOMPARE(copilot->brainInput().grade, u"standard"_s);
        // The source lasts 30 s and the one removed stretch, 10 to 20 s, takes 10 s away, which
        // gives the 20 s here and the single cut below.
        QCOMPARE(copilot->brainInput().remainingDurationSeconds, 20.0);
        QCOMPARE(copilot->brainInput().cutCount, 1);
        const QList<JobBearingSurfaceModel *> owned = session->jobBearingModels();
        // The Copilot is stopped right before the approval.
        QCOMPARE(owned.at(owned.size() - 2), copilot);
        QVERIFY(f.registry.models().contains(copilot));
    }

    void approvalStartsThePublishPhaseOnlyInAutoMode_data()
    {
        QTest::addColumn<preferences::Settings::PublishPhaseMode>("mode");
        QTest::addColumn<bool>("starts");
        QTest::newRow("auto") << preferences::Settings::PublishPhaseMode::automatic << true;
        QTest::newRow("confirm") << preferences::Settings::PublishPhaseMode::confirm << false;
    }
    // The approval is written straight into the file, as if it came from elsewhere, and reload()
    // finds it. What starts the publish phase is the change from an unapproved to an approved cut,
    // so the first read has to see the unapproved one.
    void approvalStartsThePublishPhaseOnlyInAutoMode()
    {
        QFETCH(preferences::Settings::PublishPhaseMode, mode);
        QFETCH(bool, starts);
        SessionFixture f;
        f.settings.publishing()->setPublishPhaseMode(mode);
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        // The first read after opening; reads of the approval run one after another.
        QCoro::waitFor(session->approveModel()->reload());
        // Opening an unapproved cut starts nothing.
        QVERIFY(!session->copilotModel()->publishModel());

        cuts::Json cut = cuts::document(cuts::threeSegments());
        cut["audit"]["approved_by"] = "ann";
        cut["audit"]["source_fingerprint"] = cuts::Json::array({{{"role", "source"},
                                                                 {"name", "talk.mov"},
                                                                 {"size_bytes", 11},
                                                                 {"duration_s", 12.0},
                                                                 {"algorithm", "sha256"},
                                                                 {"sha256", std::string(64, 'a')}}});
        f.writeCut(cut);
        QCoro::waitFor(session->approveModel()->reload());
        QVERIFY(session->approveModel()->approvedOnDisk());
        // The session asks for the row again once it has noticed the approval. Waiting for that
        // first gives the confirm row's check, that no publish model exists, a moment to refer to;
        // straight after the write it would hold in both modes.
        QTRY_VERIFY(f.reloadsAsked.contains(f.editDir()));
        if (starts) {
            QTRY_VERIFY(session->copilotModel()->publishModel());
            QCOMPARE(session->copilotModel()->phaseKind(), copilot::CopilotModel::Phase::Publishing);
            QTRY_VERIFY(f.engineCalls().join(u'\n').contains(u"helpers.youtube_assets"_s));
        } else {
            QVERIFY(!session->copilotModel()->publishModel());
            QCOMPARE(session->copilotModel()->phaseKind(), copilot::CopilotModel::Phase::Idle);
        }
    }

    void cutLevelModelTakesTheStoredLevel_data()
    {
        QTest::addColumn<std::optional<QString>>("grade");
        QTest::addColumn<double>("minSilence");
        QTest::addColumn<double>("breathingRoom");
        QTest::newRow("custom") << std::optional<QString>(u"custom"_s) << 0.8 << 0.25;
        QTest::newRow("standard keeps the model's own")
            << std::optional<QString>(u"standard"_s) << 1.2 << 0.4;
    }
    // The level is passed in the project alone and not written to disk, and the checks follow
    // without waiting. The model must therefore have its values from the project it was built for.
    void cutLevelModelTakesTheStoredLevel()
    {
        QFETCH(std::optional<QString>, grade);
        QFETCH(double, minSilence);
        QFETCH(double, breathingRoom);
        SessionFixture f;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        cut["audit"]["cut_grade"] = grade->toStdString();
        // Only a custom level stores its two numbers. For "standard" the cut holds none, so the
        // model is expected to stay at its own 1.2 and 0.4.
        if (*grade == u"custom"_s) {
            cut["audit"]["cut_grade_min_silence_s"] = 0.8;
            cut["audit"]["cut_grade_breathing_room_s"] = 0.25;
        }
        std::unique_ptr<ReviewSession> session = f.make(f.project(cut));
        QCOMPARE(session->cutGradeModel()->customMinSilenceS(), minSilence);
        QCOMPARE(session->cutGradeModel()->customBreathingRoomS(), breathingRoom);
        QCOMPARE(session->cutGradeModel()->appliedGrade().has_value(), true);
    }

    void phasesFollowTheFilesOnDisk()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        QCOMPARE(session->currentPhase(), CutPhase::grad);
        QCOMPARE(session->stepState(CutPhase::profil), StepState::Done);
        QCOMPARE(session->stepState(CutPhase::freigabe), StepState::Upcoming);

        QVERIFY(test::writeFile(f.editDir() + u"/render.mp4"_s, "frames"));
        // Both files can carry the same coarse time stamp; the render must be the later one.
        setModified(f.editDir() + u"/render.mp4"_s, QDateTime::currentDateTimeUtc().addSecs(60));
        // The file's presence is what counts for the published flag here; its content is an empty
        // object.
        QVERIFY(test::writeFile(f.editDir() + u"/published.json"_s, "{}"));
        test::await(session->refreshArtifactFacts());
        QVERIFY(session->artifactFacts().renderExists);
        QVERIFY(session->phaseInputs().renderExists);
        QVERIFY(session->phaseInputs().published);

        // A render step that failed after this file was written: the file is not the export's.
        project::Project failed = session->project();
        project::RenderErrorInfo info;
        info.step = u"render"_s;
        info.stderrTail = u"encoder crashed\n"_s;
        // The failure is placed 30 s after the render's own time stamp. The file is still there,
        // but a later failed render step means it cannot be the result of the last export, so
        // phaseInputs() stops counting it.
        info.timestamp = session->renderModifiedAt()->addSecs(30);
        failed.state.lastRenderError = info;
        session->setProject(failed);
        QVERIFY(!session->phaseInputs().renderExists);
        const std::optional<EngineFailurePresentation> banner = session->lastRenderErrorBanner();
        QVERIFY(banner.has_value());
        QVERIFY(banner->headline.startsWith(u"Last export failed ("_s));
    }

    void keepingAPauseUpdatesTheCutsFigures()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session;
        publishingThenPauseKept(f, session);
        // The QVERIFY and QCOMPARE macros in the helper return from the helper only. Without this
        // check the test would go on with a session that may be null or in the wrong state.
        if (QTest::currentTestFailed())
            return;
        // The kept pause adds its 10 s to the 20 s that remained.
        QTRY_COMPARE(session->edl().remainingDurationS(), 30.0);
        QTRY_VERIFY(f.rowsReplaced.contains(f.editDir()));
    }

    void aRewriteThatOutdatesTheRenderTakesTheStepsBackToTheApproval_data()
    {
        QTest::addColumn<bool>("renderCheckedFirst");
        QTest::newRow("as it comes") << false;
        QTest::newRow("render checked before the approval is read") << true;
    }

    // After the rewrite the session learns two things separately: that the render is older than
    // the cut, and that the approval is gone. The two rows make sure the steps end at the approval
    // whichever comes first.
    void aRewriteThatOutdatesTheRenderTakesTheStepsBackToTheApproval()
    {
        QFETCH(bool, renderCheckedFirst);
        SessionFixture f;
        std::unique_ptr<ReviewSession> session;
        publishingThenPauseKept(f, session);
        if (QTest::currentTestFailed())
            return;
        if (renderCheckedFirst)
            test::await(session->refreshArtifactFacts());
        QTRY_VERIFY(session->renderOlderThanCut());
        QTRY_VERIFY(!session->approveModel()->approvedOnDisk());
        QVERIFY2(session->artifactFacts().renderExists, "the old file is still there");
        // artifactFacts() says whether the file is there, phaseInputs() whether it counts for the
        // present cut. An outdated render gives true in the first and false in the second.
        QVERIFY(!session->phaseInputs().renderExists);
        QCOMPARE(session->effectivePhase(), CutPhase::freigabe);
        QCOMPARE(session->stepState(CutPhase::freigabe), StepState::Active);
        QCOMPARE(session->stepState(CutPhase::exportPhase), StepState::Upcoming);
        QCOMPARE(session->stepState(CutPhase::publish), StepState::Upcoming);
    }

    void approvingAgainContinuesAtTheExportOfTheNewCut()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session;
        publishingThenPauseKept(f, session);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(session->renderOlderThanCut());
        QTRY_VERIFY(!session->approveModel()->approvedOnDisk());

        // Starts from the file as the kept pause left it, not from the fixture's cut, so the
        // approval is given to the rewritten version. The old render stays older than the file,
        // which is why the review continues at the export and not at the publish step.
        f.writeCut(approvedForTheSource(cuts::fileJson(f.edlPath())));
        test::await(session->reloadReviewModels());
        QVERIFY(session->approveModel()->approvedOnDisk());
        QCOMPARE(session->currentPhase(), CutPhase::exportPhase);
        QCOMPARE(session->effectivePhase(), CutPhase::exportPhase);
        QCOMPARE(session->stepState(CutPhase::exportPhase), StepState::Active);
        QCOMPARE(session->stepState(CutPhase::publish), StepState::Upcoming);

        // A new render of this cut opens the publish step again.
        QVERIFY(test::writeFile(f.editDir() + u"/render.mp4"_s, "new frames"));
        // Dated 60 s ahead so that it is later than the cut even where the file system stores
        // coarse times.
        setModified(f.editDir() + u"/render.mp4"_s, QDateTime::currentDateTimeUtc().addSecs(60));
        test::await(session->refreshArtifactFacts());
        QCOMPARE(session->effectivePhase(), CutPhase::publish);
        QCOMPARE(session->stepState(CutPhase::exportPhase), StepState::Done);
    }

    void aFailedExportWithoutARenderTakesThePublishStepBack()
    {
        SessionFixture f;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        cut["audit"]["cut_grade"] = "standard";
        cut = approvedForTheSource(cut);
        f.writeCut(cut);
        const QString render = f.editDir() + u"/render.mp4"_s;
        QVERIFY(test::writeFile(render, "frames"));
        setModified(render, QDateTime::currentDateTimeUtc().addSecs(60));
        std::unique_ptr<ReviewSession> session = f.make(f.project(cut));
        session->appear();
        QTRY_VERIFY(session->approveModel()->approvedOnDisk());
        test::await(session->refreshArtifactFacts());
        QCOMPARE(session->effectivePhase(), CutPhase::publish);

        // The render is gone and the export that should make it again fails.
        QVERIFY(QFile::remove(render));
        // Its presence makes the script's render step print an error and exit with 1, while its
        // other steps still succeed.
        QVERIFY(test::writeFile(f.engine.filePath(u"fail-render"_s), "1"));
        test::await(session->exportModel()->exportCut(false));
        QCOMPARE(session->exportModel()->stateKind(), ExportModel::StateKind::Failed);
        // Polled, because the session looks at the folder again after the export has ended. With
        // no render there, the publish step has nothing to stand on.
        QTRY_COMPARE(session->effectivePhase(), CutPhase::exportPhase);
        QCOMPARE(session->stepState(CutPhase::publish), StepState::Upcoming);
    }

    void aLaterCheckWinsAndTeardownDropsAPendingOne()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        QVERIFY(test::writeFile(f.editDir() + u"/render.mp4"_s, "frames"));
        // Every worker of the pool is held, so the check is still out when the review goes. The
        // holds share their semaphores and are waited for: a worker woken late must never find
        // them gone with this function.
        QThreadPool *pool = QThreadPool::globalInstance();
        const auto held = std::make_shared<QSemaphore>();
        const auto started = std::make_shared<QSemaphore>();
        const auto released = std::make_shared<QSemaphore>();
        // One hold for each thread the pool may use; a single free worker would be enough to run
        // the check early.
        const int workers = pool->maxThreadCount();
        for (int i = 0; i < workers; ++i) {
            pool->start([held, started, released] {
                started->release();
                held->acquire();
                released->release();
            });
        }
        // Returns once every hold has started, for example after 8 releases in a pool of 8. Before
        // that a worker could still be free, finish the check ahead of disappear() and store its
        // result.
        started->acquire(workers);
        // The task runs up to its hand-over to the pool and stays queued there behind the holds.
        // The order that follows matters: teardown first, then the release of the workers, so the
        // check finishes after the review has gone.
        QCoro::Task<> first = session->refreshArtifactFacts();
        session->disappear();
        held->release(workers);
        released->acquire(workers);
        // The dropped check must still come to an end for whoever awaits it; only its result is
        // discarded. The refresh after it shows that a check begun later is stored again.
        test::await(std::move(first));
        QVERIFY2(!session->artifactFacts().renderExists, "a check out at teardown stores nothing");
        test::await(session->refreshArtifactFacts());
        QVERIFY(session->artifactFacts().renderExists);
    }

    void reloadActsOnlyWhileTheProjectIsSelected_data()
    {
        QTest::addColumn<bool>("switchAway");
        QTest::newRow("still selected") << false;
        QTest::newRow("another project selected meanwhile") << true;
    }
    void reloadActsOnlyWhileTheProjectIsSelected()
    {
        QFETCH(bool, switchAway);
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        // rowsFor is left unset in this test, so the host's reload gives the session nothing. The
        // single segment compared at the end can only have come from the session's own reading of
        // the disk.
        f.holdReloads = true;
        // The cut on disk changes under the review: one segment fewer.
        f.writeCut(cuts::document(cuts::Json::array({cuts::segment(true, 0, 30, {0, 19})})));

        QCoro::Task<> reload = session->reloadReviewModels();
        // The selection may change only when the reload is already waiting at the gate; changed
        // earlier, it would not be a switch in the middle of a reload.
        QTRY_VERIFY(!f.reloadsAsked.isEmpty());
        if (switchAway)
            f.selected = f.dir.filePath(u"edit/other"_s);
        f.gate.open();
        test::await(std::move(reload));

        // Every reload asked for is this project's (the session may ask once more while it follows
        // the cut); the row is replaced only while it is selected.
        QVERIFY(!f.reloadsAsked.isEmpty());
        // Compared as a set because the number of reloads is open, while the project they are for
        // is not.
        QCOMPARE(QSet<QString>(f.reloadsAsked.cbegin(), f.reloadsAsked.cend()), QSet<QString>{f.editDir()});
        // Still selected means rows were replaced, so both sides are false; switched away means
        // none were, so both are true.
        QCOMPARE(f.rowsReplaced.isEmpty(), switchAway);
        // The models follow the cut on disk either way; only the library row waits for the selection.
        QCOMPARE(session->pauseMapModel()->edl().segments.size(), 1);
    }

    void everyShowingWritesTheAutonomyLevel()
    {
        SessionFixture f;
        f.settings.autoCut()->setAutonomyLevel(preferences::Settings::AutonomyLevel::aggressive);
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        session->appear();
        session->appear();
        const QString expected = u"helpers.project_md "_s + f.editDir() + u" --set-autonomy aggressive"_s;
        // The whole list is compared, so two calls of appear() must give exactly two equal steps,
        // and any other engine step would fail the test too.
        QTRY_COMPARE(f.engineCalls(), (QStringList{expected, expected}));
    }

    void teardownCancelsTheJobsOfItsModels()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        session->appear();
        QCOMPARE(f.judges.size(), 1);
        f.judges.first()->running = true;
        CancellationToken suggestions;
        // The token kept here sees the cancel that disappear() makes through the session, which is
        // how the check below can tell.
        session->setSuggestionsTask(suggestions);
        // ignoreMessage() also demands the message: the test fails if the line is not logged with
        // exactly this text.
        QTest::ignoreMessage(QtInfoMsg, "review surface teardown cancelled 1 running job(s)");
        // The return value is the number of jobs cancelled. The judge is the only model with a
        // running one; the suggestions task is cancelled as well but not counted.
        QCOMPARE(session->disappear(), 1);
        QVERIFY(suggestions.isCancelled());
        QCOMPARE(f.judges.first()->cancels, 1);
    }

    void dismissalFailsWhileTheLedgerIsLockedElsewhere()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        HeldEngineNotices held;
        held.stickyNotices = {redactionWarning()};
        session->cutGradeModel()->setEngineNotices(held);
        QCOMPARE(session->heldEngineWarnings(), QStringList{redactionWarning().text});

        // The session's own ledger read may hold the lock for a moment; take it once that is done.
        const QString lockPath = f.editDir() + u"/"_s + project::RedactionWarningLedger::lockFileName();
        AdvisoryLock lock;
        // A single try without waiting, repeated by QTRY_VERIFY until the lock is free. Once
        // assigned, the lock stays held until the end of the test, so the session's attempts to
        // write the ledger below find it taken.
        QTRY_VERIFY((lock = AdvisoryLock::acquire(lockPath, 1, 0)).isHeld());
        session->beginRedactionDismiss();
        QVERIFY(session->confirmsRedactionDismiss());
        QCOMPARE(session->redactionDismissShownTexts(), QStringList{redactionWarning().text});
        test::await(session->acknowledgeRedactionWarnings());

        QVERIFY(session->redactionDismissFailed());
        QCOMPARE(
            ReviewSession::redactionDismissFailureText(),
            u"The warning could not be dismissed. Check that the project folder is writable and try again. "
            "The warning remains open."_s);
        // A dismissal that could not be written must leave the warning on show; otherwise it would
        // vanish with no record of who dismissed it.
        QCOMPARE(session->heldEngineWarnings(), QStringList{redactionWarning().text});
    }

    void aHeldWarningIsKeptInTheLedger()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        HeldEngineNotices held;
        held.stickyNotices = {redactionWarning()};
        // Setting the notices is enough; no dismissal is involved. The ledger is written in the
        // background, hence the poll.
        session->cutGradeModel()->setEngineNotices(held);
        QTRY_VERIFY(test::readFile(f.editDir() + u"/redaction-warnings.json"_s).contains("audible at 0:12"));
    }

    void dismissalClearsTheModelsWarnings()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        HeldEngineNotices held;
        held.stickyNotices = {redactionWarning()};
        session->cutGradeModel()->setEngineNotices(held);
        session->beginRedactionDismiss();
        // The same steps as in the locked case, with the lock free: the warnings go from the
        // model, and the ledger then names the login that dismissed them.
        test::await(session->acknowledgeRedactionWarnings());
        QVERIFY(!session->redactionDismissFailed());
        QVERIFY(session->heldEngineWarnings().isEmpty());
        QVERIFY(test::readFile(f.editDir() + u"/redaction-warnings.json"_s).contains("ann"));
    }

    void cockpitLeversWriteBackToTheSettings()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        // Set after the session was made, so the plan has to take the mode from the settings as
        // they now stand.
        f.settings.publishing()->setPublishPhaseMode(preferences::Settings::PublishPhaseMode::automatic);

        CockpitPlan plan = session->cockpitPlan();
        QVERIFY(plan.levers.publishAssets);
        plan.toggle(CockpitPlan::Step::musicBed);
        session->setCockpitPlan(plan);
        // Toggling the music bed must not touch the publish mode. Writing back the plan with its
        // assets step unchanged leaves automatic as it is.
        QCOMPARE(f.settings.publishing()->publishPhaseMode(),
                 preferences::Settings::PublishPhaseMode::automatic);
        QCOMPARE(session->exportModel()->musicBed(), plan.levers.musicBed);
        QCOMPARE(f.settings.publishing()->autoExportMusicBed(), plan.levers.musicBed);

        plan.toggle(CockpitPlan::Step::youtubeAssets);
        session->setCockpitPlan(plan);
        QCOMPARE(f.settings.publishing()->publishPhaseMode(), preferences::Settings::PublishPhaseMode::skip);
        plan.toggle(CockpitPlan::Step::youtubeAssets);
        session->setCockpitPlan(plan);
        // The way back is not symmetrical: switching the step off stores skip, which forgets that
        // the mode was automatic, and switching it on again gives confirm.
        QCOMPARE(f.settings.publishing()->publishPhaseMode(),
                 preferences::Settings::PublishPhaseMode::confirm);
    }

    void primaryActionWithoutAQueueLeavesTheCockpit()
    {
        SessionFixture f;
        std::unique_ptr<ReviewSession> session = f.make(f.project());
        QVERIFY(session->primaryAction() == CockpitPrimaryAction::runToApproval(true));
        // The action offered is a run up to the approval, but there is no queue to take it. The
        // review still moves on to the stack, and the start stays enabled.
        session->performCockpitPrimaryAction();
        QVERIFY(session->isInStack());
        QVERIFY(session->isStartEnabled());

        session->requestAdjustSheet(CutPhase::freigabe);
        QCOMPARE(session->adjustSheet(), std::nullopt);
        session->requestAdjustSheet(CutPhase::exportPhase);
        // An adjust sheet was asked for just before; jumping to the approval has to leave none
        // open and note the jump as pending.
        session->jumpToApproval();
        QCOMPARE(session->adjustSheet(), std::nullopt);
        QVERIFY(session->pendingApproveJump());
    }

    void workspaceShowsWhatTheRowHolds()
    {
        SessionFixture f;
        int made = 0;
        // made counts the sessions built, which shows when the workspace keeps its session and
        // when it replaces it. The factory refers to the fixture, so the fixture is declared
        // first.
        ProjectWorkspace workspace([&](const project::Project &project) {
            ++made;
            return f.make(project);
        });

        project::Project broken = f.project();
        // The row still has its cut, so this also shows that a load error takes precedence over
        // it. No session is built for such a row.
        broken.loadError = u"edit.edl.json is not valid JSON"_s;
        workspace.setProject(broken);
        QCOMPARE(workspace.content(), ProjectWorkspace::Content::LoadError);
        QCOMPARE(workspace.loadErrorText(), *broken.loadError);
        QCOMPARE(made, 0);

        project::Project uncut = f.project();
        // A project without a cut has nothing to review, so the workspace shows the jobs.
        uncut.edl.reset();
        workspace.setProject(uncut);
        QCOMPARE(workspace.content(), ProjectWorkspace::Content::Jobs);

        workspace.setProject(f.project());
        QCOMPARE(workspace.content(), ProjectWorkspace::Content::Review);
        QPointer<ReviewSession> first = workspace.session();
        QVERIFY(first);

        // The same identity written another way, with a newer row: the session stays.
        project::Project again = f.project();
        // The extra "/./" names the same folder. A comparison of the plain texts would take it for
        // another project and throw the session away.
        again.state.editDirPath = f.editDir() + u"/./"_s;
        again.state.displayName = u"talk (renamed)"_s;
        workspace.setProject(again);
        QCOMPARE(workspace.session(), first.data());
        QCOMPARE(first->displayName(), u"talk (renamed)"_s);
        QCOMPARE(made, 1);

        // A relinked source is another surface: the old one goes, its jobs cancelled.
        f.judges.first()->running = true;
        project::Project relinked = f.project();
        relinked.state.sourcePath = f.dir.filePath(u"talk-2.mov"_s);
        QTest::ignoreMessage(QtInfoMsg, "review surface teardown cancelled 1 running job(s)");
        workspace.setProject(relinked);
        QCOMPARE(made, 2);
        QVERIFY(workspace.session() != first.data());
        // The old session goes through the event loop, not inside setProject(). The QPointer turns
        // null when it has been deleted, so this is polled.
        QTRY_VERIFY(first.isNull());

        workspace.setProject(std::nullopt);
        QCOMPARE(workspace.content(), ProjectWorkspace::Content::None);
        QCOMPARE(workspace.session(), nullptr);
    }

    void seriesManifestFromTheEnvironmentIsPassedEvenWhenMissing()
    {
        SeriesManifest::Lookup lookup;
        lookup.accountHome = u"/nonexistent-home"_s;
        lookup.environment.insert(u"LUMVARDE_SERIES"_s, u"/nowhere/series.json"_s);
        // The path from the environment comes back as it was given although nothing exists there,
        // so a wrong setting is not silently replaced by another source.
        QCOMPARE(ReviewSession::seriesURL(lookup), u"/nowhere/series.json"_s);

        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"series.template.json"_s), "{}"));
        SeriesManifest::Lookup templateOnly;
        templateOnly.accountHome = dir.filePath(u"home"_s);
        templateOnly.bundledTemplate = dir.filePath(u"series.template.json"_s);
        // The template is there, but a template alone is not a manifest: with no environment entry
        // and no home folder the result is empty.
        QCOMPARE(ReviewSession::seriesURL(templateOnly), std::nullopt);
    }
};

// The include that follows brings in the code moc generates for the Q_OBJECT classes declared in
// this .cpp, Gate and ReviewSessionTest. Without it their signals and slots would have no
// meta-object to link against.
LUMVARDE_TEST(ReviewSessionTest)
#include "ReviewSessionTest.moc"
