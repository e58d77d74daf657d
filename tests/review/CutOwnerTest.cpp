/*
 * Runs a complete review session over a temporary project and checks what the cut file holds after
 * several steps have rewritten it. A shell script plays the engine: it logs each step and passes
 * the cut decision and the redaction to a small Python program that edits the same edit.edl.json
 * the session follows. The tests either start steps through the session's models or rewrite that
 * file directly, then compare the disk with what the models report. To make steps overlap, a test
 * has to place the hold file before starting the first one and release it before awaiting the ones
 * queued behind it.
 */
#include "../cut/FakeBrain.h"
#include "../execution/FakeEngine.h"
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "autocut/VisionJudge.h"
#include "cut/ApproveModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/JudgeModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/PauseMapModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "publish/YouTubeTokenStore.h"
#include "review/ReviewScreenModel.h"
#include "review/ReviewSession.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;

namespace {

// Kept 0-10, a silence 10-20, kept 20-30, a silence 30-40, kept 40-50.
Json fiveSegments()
{
    // The last argument is a pair that runs on across the kept segments (0-9, 10-19, 20-29),
    // skipping nothing at the silences, which carry null instead.
    Json cut = cuts::document(
        Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 20, nullptr),
                     cuts::segment(true, 20, 30, {10, 19}), cuts::segment(false, 30, 40, nullptr),
                     cuts::segment(true, 40, 50, {20, 29})}));
    // Level and profile differ from the values the tests apply later (aggressive,
    // screencast-demo), so a step that falls back to the opening state shows up in the file.
    cut["audit"]["cut_grade"] = "standard";
    cut["audit"]["content_profile"] = "talking-head";
    return cut;
}

// The engine's cut steps as far as this review relies on them: a re-run of the cut decision
// takes the level, profile and Keep-More trim it is given and keeps the recorded ones it is not
// given; a redaction marks its ranges. Both rewrite the file the way the engine does (a new file
// moved into place) and drop an approval.
const char *const kSteps = R"PY(
import json, os, sys
module, args = sys.argv[1], sys.argv[2:]
def arg(name):
    return args[args.index(name) + 1] if name in args else None
out = arg("-o") or arg("--edl")
with open(out) as f:
    cut = json.load(f)
audit = cut["audit"]
if module == "helpers.cut_decision":
    if arg("--cut-grade"):
        audit["cut_grade"] = arg("--cut-grade")
    if arg("--policy"):
        cut["policy"] = arg("--policy")
    profile = arg("--content-profile")
    if profile == "auto" or (profile is None and "content_profile" not in audit):
        profile = "talking-head"
    if profile:
        audit["content_profile"] = profile
    if arg("--keep-demo-trim-marathons") is not None:
        audit["keep_demo_trim_marathons"] = int(arg("--keep-demo-trim-marathons"))
elif module == "helpers.redact":
    i = args.index("--force-cut")
    audit.setdefault("redact_spans", []).append({"start": float(args[i + 1]), "end": float(args[i + 2])})
for key in ("approved_by", "approved_digest", "source_fingerprint"):
    audit.pop(key, None)
with open(out + ".new", "w") as f:
    json.dump(cut, f)
os.replace(out + ".new", out)
)PY";

// One project whose steps run the stand-ins above. A step whose module has a "hold-<module>"
// file waits, marked by "held", until "release" appears; every step is listed in "calls".
class OwnerFixture
{
public:
    // Puts everything on disk that a session reads, but builds no session: a test can still add
    // files, such as the marathon pool, before it calls make().
    OwnerFixture()
        : defaults(UserDefaults::atPath(dir.filePath(u"settings.json"_s))), settings(defaults),
          factors(defaults)
    {
        QDir().mkpath(editDir());
        test::writeFile(dir.filePath(u"talk.mov"_s), "video bytes");
        // The script looks for steps.py in the engine's own folder, beside "calls" and the hold
        // files.
        QVERIFY(test::writeFile(engine.filePath(u"steps.py"_s), kSteps));
        QVERIFY(test::writeFile(editDir() + u"/transcript.clean.json"_s, "{\"words\": []}"));
        // The same segments that make() decodes into the project, so the session opens with memory
        // and disk in agreement.
        QVERIFY(cuts::write(edlPath(), fiveSegments()));
        // The pause judge may send frames to the stand-in assistant.
        settings.assistant()->setCopilotSendsFrames(true);
        settings.assistant()->grantAssistantConsent({u"claude"_s, u"claude"_s});
    }

    // The order matters. A step still waiting after a failed check is let go first; the session
    // then ends while the objects it points to are alive; its deferred deletions run; and pending
    // settings writes finish before the temporary folder is removed.
    ~OwnerFixture()
    {
        release();
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString editDir() const { return dir.filePath(u"edit/talk"_s); }
    [[nodiscard]] QString edlPath() const { return editDir() + u"/edit.edl.json"_s; }
    [[nodiscard]] Json onDisk() const { return cuts::fileJson(edlPath()); }
    // The steps that rewrite the cut, in the order they started.
    [[nodiscard]] QStringList calls() const
    {
        // The script logs each module it is started with. helpers.project_md exits there without
        // touching the cut and may come at any point, so its lines are dropped wherever they fall.
        QStringList steps =
            QString::fromUtf8(test::readFile(engine.filePath(u"calls"_s))).split(u'\n', Qt::SkipEmptyParts);
        steps.removeAll(u"helpers.project_md"_s);
        return steps;
    }
    // Works once per call: the script deletes the hold file as it begins to wait, so a second run
    // of the same module goes straight through. Call it before the step starts.
    void hold(const QString &module) { QVERIFY(test::writeFile(engine.filePath(u"hold-"_s + module), "")); }
    [[nodiscard]] bool held() const { return QFile::exists(engine.filePath(u"held"_s)); }
    // With no step waiting, the file stays behind and the next held step would pass at once,
    // because only a step that waited removes it.
    void release() { test::writeFile(engine.filePath(u"release"_s), ""); }

    // The fixture keeps ownership: the returned pointer is valid until the fixture ends or make()
    // is called again.
    ReviewSession *make()
    {
        ReviewSessionInputs inputs;
        project::Project project;
        project.state = project::ProjectState::imported(u"talk"_s, dir.filePath(u"talk.mov"_s), editDir(),
                                                        QDateTime::currentDateTimeUtc());
        project.edl = cuts::decoded(fiveSegments());
        inputs.project = project;
        inputs.engine = EngineClient(engine.runner(30, 2), QString());
        inputs.brainProvider = std::make_shared<test::FakeBrain>(brain);
        inputs.settings = &settings;
        // Answers every lookup with "no entry", so the result does not depend on the keys stored
        // on the machine running the test.
        inputs.keychainRead = [](const QString &) { return std::optional<QString>(); };
        inputs.youtubeTokenKeychain = std::make_shared<RealYouTubeTokenKeychain>(true);
        inputs.models.registry = &registry;
        inputs.models.projectStore = &store;
        inputs.models.factors = &factors;
        inputs.grantStore = &grants;
        inputs.ledgerOptions.lockTries = 2;
        inputs.ledgerOptions.lockWaitMs = 1;
        inputs.ledgerOptions.loginName = [] { return u"ann"_s; };
        inputs.seriesLookup.accountHome = dir.filePath(u"home"_s);
        ReviewHost host;
        // This project counts as the selected one for as long as the session lives.
        host.selectedProjectID = [this] { return project::ProjectId::fromText(editDir()); };
        // The host's reload does nothing, so a change that shows up in the models came through the
        // session itself.
        host.reloadProject = [](project::ProjectId, std::function<bool()>) -> QCoro::Task<> { co_return; };
        host.setRunningStage = [](std::optional<pipeline::PipelineStage>, project::ProjectId) {};
        session = std::make_unique<ReviewSession>(std::move(inputs), std::move(host));
        session->appear();
        return session.get();
    }

    // Members are built in this order and destroyed in reverse. The folder has to exist before the
    // settings file is placed in it, and the session, declared last, goes before the settings,
    // stores and registry it holds raw pointers to.
    test::TempDir dir;
    // D is the folder four levels above the script. The first argument is dropped and the second
    // is the module name. The module is logged before the hold check, so a waiting step is already
    // listed in "calls". Modules other than the two in the case branch succeed without doing
    // anything.
    test::FakeEngine engine{R"SH(D="$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")"
shift
module="$1"
shift
echo "$module" >> "$D/calls"
if [ -f "$D/hold-$module" ]; then
  rm -f "$D/hold-$module"
  touch "$D/held"
  while [ ! -f "$D/release" ]; do sleep 0.02; done
  rm -f "$D/release" "$D/held"
fi
case "$module" in
  helpers.cut_decision|helpers.redact) exec /usr/bin/python3 "$D/steps.py" "$module" "$@" ;;
esac
exit 0
)SH"};
    std::shared_ptr<UserDefaults> defaults;
    preferences::Settings settings;
    pipeline::PipelineFactorStore factors;
    ActiveJobRegistry registry;
    project::ProjectStore store;
    project::SandboxGrantStore grants{project::SandboxAccessMode::direct, std::nullopt};
    std::shared_ptr<test::FakeBrain::Shared> brain = std::make_shared<test::FakeBrain::Shared>();
    std::unique_ptr<ReviewSession> session;
};

// A QCoro task starts running when it is called, so even without an await this selects the level
// and begins the run. The selection comes first because apply() takes no level of its own. The
// model has to outlive the task.
QCoro::Task<> applyGrade(cut::CutGradeModel *model, EngineClient::CutGrade grade)
{
    model->setSelectedGrade(grade);
    co_await model->apply();
}

} // namespace

class CutOwnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, so objects waiting for deleteLater do not reach
    // into the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The pause judge re-runs the cut as the user last set it: neither the level applied nor a
    // profile override goes back to what the review opened with.
    void thePauseJudgeKeepsTheAppliedLevelAndProfile()
    {
        OwnerFixture f;
        ReviewSession *session = f.make();
        QVERIFY(session->judgeModel());
        test::await(applyGrade(session->cutGradeModel(), EngineClient::CutGrade::aggressive()));
        session->contentProfileModel()->setSelectedProfile(EngineClient::ContentProfile::ScreencastDemo);
        test::await(session->contentProfileModel()->apply());
        // Shows that the override was in the file before the judge ran, so a different value
        // further down has to come from the judge's run.
        QVERIFY(f.onDisk()["audit"]["content_profile"] == "screencast-demo");

        test::await(session->judgeModel()->run());
        QCOMPARE(session->judgeModel()->stateKind(), cut::JudgeModel::StateKind::Succeeded);
        // One run each for the level, the profile and the judge: all three go through the same
        // engine step.
        QCOMPARE(f.calls(), QStringList(3, u"helpers.cut_decision"_s));
        const Json cut = f.onDisk();
        QVERIFY(cut["audit"]["cut_grade"] == "aggressive");
        QVERIFY(cut["audit"]["content_profile"] == "screencast-demo");
        // The models are read only after the session has caught up with the file the judge's run
        // wrote.
        test::await(session->followCut());
        QVERIFY(session->cutGradeModel()->appliedGrade() == EngineClient::CutGrade::aggressive());
        QVERIFY(!session->cutGradeModel()->hasUnappliedChange());
        QCOMPARE(session->contentProfileModel()->selectedProfile(),
                 EngineClient::ContentProfile::ScreencastDemo);
    }

    // One rewrite of the cut at a time: what starts while the cut level runs waits for it, says
    // which step it waits for, and lands on the cut that step wrote.
    void rewritesStartedDuringACutLevelRunWaitForIt()
    {
        OwnerFixture f;
        ReviewSession *session = f.make();
        ReviewScreenModel screen;
        screen.setSession(session);
        // Has to come before the level starts, or the script would find no hold file and run
        // through.
        f.hold(u"helpers.cut_decision"_s);
        QCoro::Task<> level = applyGrade(session->cutGradeModel(), EngineClient::CutGrade::aggressive());
        // Waits until the script itself reports the hold. From here on the level run is certain to
        // be in progress while the other steps are started.
        QTRY_VERIFY(f.held());

        // The tasks are kept and not awaited: each would wait for the level, which cannot finish
        // before release() below.
        QCoro::Task<> judging = session->judgeModel()->run();
        session->forceCutModel()->addRange(10, 20);
        QCoro::Task<> redacting = session->forceCutModel()->recompute();
        // The second silence, 30 s to 40 s, named by its bounds in milliseconds.
        QCoro::Task<> toggling = session->pauseMapModel()->setKeep(true, u"30000-40000"_s);
        // Gives a step that failed to wait the chance to start, so that the single entry in
        // "calls" means something.
        QCoreApplication::processEvents();

        QCOMPARE(f.calls(), QStringList{u"helpers.cut_decision"_s});
        // The gate is looked up by edit folder, and its holder is the running step, not one of
        // those waiting.
        QCOMPARE(project::EDLWriteGate::holdingStep(f.editDir())->id, u"cutGrade"_s);
        QCOMPARE(session->forceCutModel()->messageText(), u"Waits until the cut level is done."_s);
        QCOMPARE(screen.runningCutWriter(), CutWriter::cutGrade);
        QVERIFY(!screen.paneEnabled(u"pauses"_s));
        QVERIFY(!screen.paneEnabled(u"forceCut"_s));

        // Frees the level run only. The judge uses the same module, but the hold file is already
        // gone, so its run does not stop.
        f.release();
        test::await(std::move(level));
        test::await(std::move(judging));
        test::await(std::move(redacting));
        test::await(std::move(toggling));
        QCOMPARE(session->forceCutModel()->stateKind(), cut::TrackedJobModel::StateKind::Succeeded);
        QVERIFY2(session->pauseMapModel()->lastErrorText().isEmpty(),
                 qPrintable(session->pauseMapModel()->lastErrorText()));
        // Once all four writers are done the gate has no holder; one left behind would block the
        // next rewrite.
        QVERIFY(!project::EDLWriteGate::holdingStep(f.editDir()));

        const Json cut = f.onDisk();
        // Level, redaction and pause toggle have to be in the file together. A writer that worked
        // from a copy read before the level run would have erased one of them.
        QVERIFY(cut["audit"]["cut_grade"] == "aggressive");
        QVERIFY(cut["audit"]["redact_spans"] == Json::array({cuts::span(10, 20)}));
        // Finds the pause by time and not by index, since a rewrite may change the number of
        // segments. Second 35 lies inside 30-40; if no segment covers it, the flag stays false and
        // the check prints the cut.
        bool pauseKept = false;
        for (const Json &segment : cut["segments"]) {
            if (segment["start_s"].get<double>() < 35 && segment["end_s"].get<double>() > 35)
                pauseKept = segment["keep"].get<bool>();
        }
        QVERIFY2(pauseKept, cut.dump().c_str());
    }

    // The trim is recorded in the cut: a later re-run keeps it, and the model says what the file
    // says.
    void aKeepMoreTrimSurvivesACutLevelRun()
    {
        OwnerFixture f;
        // Written before the session exists so that the model finds it on opening. Two stretches
        // of 10 s in a 50 s source leave 50, 40 or 30 s when none, one or two are trimmed.
        QVERIFY(test::writeFile(f.editDir() + u"/marathon_pool.json"_s,
                                "{\"source_duration_s\":50,\"min_marathon_s\":4,\"marathon_pool_s\":[10,10],"
                                "\"remaining_s_by_n\":[50,40,30]}"));
        ReviewSession *session = f.make();
        cut::KeepMoreModel *keepMore = session->keepMoreModel();
        // The pool arrives some time after the session appears, so the test polls before it
        // selects a count.
        QTRY_VERIFY(keepMore->pool());
        keepMore->setSelectedN(1);
        test::await(keepMore->apply());
        QVERIFY(keepMore->hasApplied());

        test::await(applyGrade(session->cutGradeModel(), EngineClient::CutGrade::aggressive()));
        QVERIFY(f.onDisk()["audit"]["keep_demo_trim_marathons"] == 1);
        test::await(session->followCut());
        QVERIFY(keepMore->hasApplied());

        // A cut without the trim (another program wrote it): the model no longer claims one.
        QVERIFY(cuts::write(f.edlPath(), fiveSegments()));
        test::await(session->followCut());
        QVERIFY(!keepMore->hasApplied());
    }

    // Another program rewrites the cut while the review is open: the review shows it, with no one
    // asking it to reload.
    void anOutsideRewriteReachesTheReview()
    {
        OwnerFixture f;
        ReviewSession *session = f.make();
        // Settles the session on the five-segment cut first, so the later change can only be the
        // outside rewrite.
        test::await(session->followCut());
        QCOMPARE(session->pauseMapModel()->edl().segments.size(), 5);

        // Kept 0-10 and dropped 10-50: two segments with 10 s remaining, the numbers checked at
        // the end.
        Json shorter = cuts::document(
            Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 50, nullptr)}));
        shorter["audit"]["cut_grade"] = "aggressive";
        QVERIFY(cuts::write(f.edlPath(), shorter));
        // Taken from the bytes on disk, because the revision has to match the file as written, not
        // the Json value in memory.
        const QString revision = project::CutDocument::revisionOf(test::readFile(f.edlPath()));
        // followCut() is deliberately not called again. Once the revision matches, the session and
        // its models must already show the new cut, so the checks below do not wait.
        QTRY_COMPARE(session->followedRevision(), revision);
        QCOMPARE(session->edl().segments.size(), 2);
        QCOMPARE(session->pauseMapModel()->edl().segments.size(), 2);
        QVERIFY(session->cutGradeModel()->appliedGrade() == EngineClient::CutGrade::aggressive());
        QCOMPARE(session->cutGradeModel()->remainingDuration(), std::optional<double>(10.0));
    }
};

LUMVARDE_TEST(CutOwnerTest)
#include "CutOwnerTest.moc"
