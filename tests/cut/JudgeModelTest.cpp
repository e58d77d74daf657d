/*
 * Drives whole runs of the vision check for ambiguous pauses, with a scripted engine child, a
 * scripted assistant and a fake frame sampler. A run first checks permission, then lets the child
 * write a fresh cut, reloads the pause map, samples frames into a private folder, sends them, and
 * writes the verdicts back into the cut file. The tests stop or disturb it at each of these stages
 * and then compare the state, the texts, the file and the leftover folders. Marker files steer the
 * child, and a hold flag keeps the assistant's answer back so that a test can act during the send.
 */
#include "../assistant/FakePermissions.h"
#include "FakeBrain.h"
#include "RerunFixture.h"
#include "TestMain.h"

#include "assistant/BrainError.h"
#include "cut/JudgeModel.h"
#include "cut/PauseMapModel.h"
#include "project/EDLWriteGate.h"
#include "project/RedactionFrameGuard.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <QCoroSignal>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::cut;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;
using test::BrainScript;
using test::FakeBrain;

namespace {

// By default the pause is cut and decided mechanically, so a later "keep" or "app" in the file can
// only come from a verdict.
Json pauseEntry(double start, double end, const char *klass, const char *decision = "cut")
{
    return {{"start_s", start}, {"end_s", end},         {"freeze_ratio", 0.2},       {"motion_score", 0.4},
            {"class", klass},   {"decision", decision}, {"decided_by", "mechanical"}};
}

// Kept 0-10, a silence 10-13, kept 13-30; the pre-filter found the silence ambiguous.
Json judgedCut(const char *klass = "ambiguous")
{
    Json cut = cuts::document(Json::array(
        {segment(true, 0, 10, {0, 9}), segment(false, 10, 13, nullptr), segment(true, 13, 30, {10, 19})}));
    // The single pause matches the removed segment 10 to 13, which gives it the id 10000-13000
    // used by the verdicts below.
    cut["pause_analysis"] = {{"pauses", Json::array({pauseEntry(10, 13, klass)})}};
    return cut;
}

// Lists the judge's frame folders that exist right now. If there is no private temp folder, the
// list is empty, as there is nowhere for frames to be.
QList<QString> frameFolders()
{
    const auto base = paths::privateTempDir();
    if (!base)
        return {};
    return QDir(*base).entryList({JudgeKeyframes::frameFolderPrefix() + u'*'}, QDir::Dirs | QDir::Hidden);
}

// Writes one small keyframe per pause into the judge's folder, as the real sampler would.
JudgeModel::FrameSampler writingSampler(int *calls = nullptr)
{
    // The coroutine has no suspension point before it returns, so the captured pointer is read
    // while the lambda still exists. The counter it points to must outlive the judge that owns the
    // sampler.
    return [calls](QList<project::PauseEntry> pauses, QString, QString frameDir,
                   project::EDL cut) -> QCoro::Task<QList<cut::VisionPause>> {
        if (calls)
            ++*calls;
        QList<cut::VisionPause> sampled;
        for (const project::PauseEntry &pause : pauses) {
            // The id has to be formed as the judge forms it, because verdicts are matched to
            // pauses by this text.
            const QString id = cut::segmentId(pause.startS, pause.endS);
            const QString path = frameDir + u'/' + id + u"-0.jpg"_s;
            test::writeFile(path, "\xff\xd8\xff");
            sampled.append({id, {QUrl::fromLocalFile(path)}, JudgeKeyframes::transcriptContext(pause, cut)});
        }
        co_return sampled;
    };
}

// Everything one run needs, wired together. Member order matters: the judge is declared last and
// so destroyed first, while the pause map, the permissions and the registry it was given still
// exist.
struct Harness
{
    test::RerunFixture fixture;
    ActiveJobRegistry registry;
    // Shared with the FakeBrain made in the constructor, so a test can set verdicts before a run
    // and read the recorded calls after it.
    std::shared_ptr<FakeBrain::Shared> brain = std::make_shared<FakeBrain::Shared>();
    test::FakePermissions permissions;
    std::unique_ptr<PauseMapModel> pauseMap;
    std::unique_ptr<JudgeModel> judge;

    explicit Harness(JudgeModel::FrameSampler sampler = writingSampler(),
                     EngineClient::CutGrade grade = EngineClient::CutGrade::standard(), QString source = {})
    {
        // This is the cut the child will write on its next run, not the file's present content.
        // The pause map below therefore starts from an older cut and has to be reloaded to learn
        // of the pause 10 to 13.
        fixture.writeNext(judgedCut());
        // Both the frames switch and a consent entry for the assistant in use are required. With
        // either one missing the run is skipped before it starts a child.
        permissions.frames = true;
        permissions.consent = {u"v4|claude|claude"_s};
        pauseMap = std::make_unique<PauseMapModel>(cuts::decoded(cuts::fileJson(fixture.edlPath())),
                                                   fixture.folder());
        // The default source path need not exist, since the fake sampler ignores it. Passing an
        // empty sampler instead makes the judge use the real decoder, which then needs a source
        // file on disk.
        judge = std::make_unique<JudgeModel>(
            fixture.client(), fixture.folder(), source.isEmpty() ? u"/videos/talk.mov"_s : source, grade,
            pauseMap.get(), std::make_shared<FakeBrain>(brain), &permissions, JudgeModel::LiveProvider(),
            VisionFallback(), std::move(sampler), 0.02, registry);
    }
};

// Takes plain pointers as parameters, which are copied into the coroutine frame, so nothing hangs
// on a lambda that may be gone. The task starts at once and runs up to its first wait before the
// caller continues. The flag must stay alive until the run has ended.
QCoro::Task<> runFlagging(JudgeModel *judge, bool *done)
{
    co_await judge->run();
    *done = true;
}

// Builds a ready choice of a second assistant, with its own script so that calls to it can be told
// from calls to the first. Without a flag the choice stays valid for the whole run.
VisionResolution resolution(const std::shared_ptr<BrainScript> &script, bool *current = nullptr)
{
    VisionResolution chosen;
    const AssistantDestination codex{u"codex"_s, u"codex"_s};
    chosen.brain = std::make_shared<FakeBrain>(script, u"Codex"_s, codex, BrainEgress::cloud(u"codex"_s));
    chosen.actualToken = u"codex"_s;
    // Reads the flag through the pointer on each call, so a test can make the choice invalid in
    // the middle of a send.
    chosen.current = [codex, current]() -> std::optional<AssistantDestination> {
        if (current && !*current)
            return std::nullopt;
        return codex;
    };
    // The wording depends on the outcome: "Ran" after a success, "Tried" when the run was
    // cancelled or blocked. The tests use this to tell which ending the judge reported.
    chosen.note = [](bool succeeded) {
        return succeeded ? u"Ran via Codex instead of Claude (not signed in)."_s
                         : u"Tried via Codex instead of Claude (not signed in)."_s;
    };
    return chosen;
}

} // namespace

// Apart from the one that needs a throwing choice, the run tests build their own Harness and share
// no judge. Messages announced with ignoreMessage are expected as well as silenced: Qt Test fails
// a test in which they don't appear.
class JudgeModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row withdraws one condition and leaves the other in place. Consent for codex doesn't
    // count for claude.
    void framesNotAllowedSkipsWithoutAChild_data()
    {
        QTest::addColumn<bool>("frames");
        QTest::addColumn<QStringList>("consent");
        QTest::newRow("frames switched off") << false << QStringList{u"v4|claude|claude"_s};
        QTest::newRow("no consent for the assistant") << true << QStringList{u"v4|codex|codex"_s};
    }
    void framesNotAllowedSkipsWithoutAChild()
    {
        QFETCH(bool, frames);
        QFETCH(QStringList, consent);
        Harness h;
        h.permissions.frames = frames;
        h.permissions.consent = consent;
        int asked = 0;
        // The callback is still called once although the run is refused, so a caller waiting for
        // it isn't left hanging.
        test::await(h.judge->run([&asked] { ++asked; }));
        const QString text =
            u"Vision check skipped. Frames are not sent to Fake Brain (Settings › Assistant)."_s;
        QCOMPARE(h.judge->state(), JudgeModel::State::skipped(text));
        QCOMPARE(h.judge->messageText(), text);
        QCOMPARE(asked, 1);
        // The permission check comes before the pre-filter. An empty run list shows that the cut
        // wasn't recomputed for a check that can't take place.
        QVERIFY(h.fixture.runs().isEmpty());
        QVERIFY(!h.judge->preFilterRan());
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::skipped);
    }

    void preFilterArguments_data()
    {
        QTest::addColumn<bool>("aggressive");
        QTest::addColumn<std::optional<QString>>("profile");
        QTest::addColumn<QStringList>("tail");
        // No profile recorded: the engine keeps the cut's own or tells it from the picture.
        QTest::newRow("standard") << false << std::optional<QString>()
                                  << QStringList{u"--cut-grade"_s, u"standard"_s, u"/v.mov"_s,
                                                 u"--pause-vision"_s};
        QTest::newRow("aggressive") << true << std::optional<QString>()
                                    << QStringList{u"--cut-grade"_s, u"aggressive"_s, u"/v.mov"_s,
                                                   u"--pause-vision"_s};
        QTest::newRow("an applied profile")
            << false << std::optional(u"screencast-demo"_s)
            << QStringList{u"--cut-grade"_s,       u"standard"_s,        u"/v.mov"_s,
                           u"--content-profile"_s, u"screencast-demo"_s, u"--pause-vision"_s};
    }
    // Builds the request without starting a child. The transcript, the output flag and the output
    // path must be the first three arguments, in this order.
    void preFilterArguments()
    {
        QFETCH(bool, aggressive);
        QFETCH(std::optional<QString>, profile);
        const auto grade =
            aggressive ? EngineClient::CutGrade::aggressive() : EngineClient::CutGrade::standard();
        QFETCH(QStringList, tail);
        const QStringList arguments =
            JudgeModel::preFilterRequest(u"/e/t.json"_s, u"/e/edit.edl.json"_s, grade, u"/v.mov"_s,
                                         profile ? enums::ContentProfile::fromId(*profile) : std::nullopt)
                .request()
                .arguments;
        QCOMPARE(arguments.mid(0, 3), (QStringList{u"/e/t.json"_s, u"-o"_s, u"/e/edit.edl.json"_s}));
        QStringList shown = arguments.mid(3);
        // The flag is dropped but its value stays, which is why the expected tails hold a bare
        // /v.mov after the grade.
        shown.removeAll(u"--video"_s);
        QCOMPARE(shown.mid(shown.indexOf(u"--cut-grade"_s)), tail);
        // The pre-filter asks for --pause-vision; the two pause flags must not be mixed in one
        // request.
        QVERIFY(!arguments.contains(u"--pause-map"_s));
    }

    // The full successful path: one child run, one call to the assistant with one pause, and the
    // verdict saved in the file.
    void aKeepVerdictIsWrittenAsTheAppsDecision()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, u"typing on screen"_s}};
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        QCOMPARE(h.fixture.runs(), QStringList{u"start"_s});
        QVERIFY(h.judge->preFilterRan());
        QCOMPARE(h.fixture.lastArguments().last(), u"--pause-vision"_s);
        QCOMPARE(h.brain->calls, 1);
        QCOMPARE(h.brain->sent.size(), 1);
        QCOMPARE(h.brain->sent.first().id, u"10000-13000"_s);
        // The two times are the end of the kept segment before the pause and the start of the one
        // after it.
        QCOMPARE(h.brain->sent.first().transcriptContext, u"10.0s 13.0s"_s);
        // The mode is recorded while the assistant is being called, because the folder is already
        // removed once the run is over. 0700 keeps the frames readable by the owner alone.
        QCOMPARE(h.brain->folderMode, std::optional<mode_t>(0700));
        QVERIFY(frameFolders().isEmpty());

        const Json written = cuts::fileJson(h.fixture.edlPath());
        QVERIFY(written["pause_analysis"]["pauses"][0]["decided_by"] == "app");
        QVERIFY(written["pause_analysis"]["pauses"][0]["decision"] == "keep");
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::checked);
        QVERIFY(!h.judge->cockpitFallbackRun());
        // The pause map took the verdict cut and kept the pause.
        QTRY_VERIFY(h.pauseMap->pauses().isEmpty() || h.pauseMap->pauses().first().isKept);
    }

    // The answer names the pause that was sent and one that was not (a dead-air pause of the same
    // cut the user left cut): only the sent one takes a verdict.
    void aVerdictOnAPauseThatWasNotSentChangesNothing()
    {
        Harness h;
        Json cut = cuts::document(Json::array(
            {segment(true, 0, 10, {0, 9}), segment(false, 10, 13, nullptr), segment(true, 13, 20, {10, 14}),
             segment(false, 20, 22, nullptr), segment(true, 22, 30, {15, 19})}));
        cut["pause_analysis"] = {
            {"pauses", Json::array({pauseEntry(10, 13, "ambiguous"), pauseEntry(20, 22, "dead-air")})}};
        // Replaces the cut queued by the Harness, so it has to happen before the run starts.
        h.fixture.writeNext(cut);
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}, {u"20000-22000"_s, true, QString()}};
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        // The dead-air pause is in the cut but doesn't reach the assistant. Its verdict must be
        // ignored even though the id exists in the file.
        QCOMPARE(h.brain->sent.size(), 1);
        const Json written = cuts::fileJson(h.fixture.edlPath());
        QVERIFY(written["pause_analysis"]["pauses"][0]["decision"] == "keep");
        QVERIFY(written["pause_analysis"]["pauses"][1]["decision"] == "cut");
        // The author of the decision must stay too: writing "app" here would claim a choice that
        // nobody made.
        QVERIFY(written["pause_analysis"]["pauses"][1]["decided_by"] == "mechanical");
    }

    // The run's last line says what the verdicts changed on the cut that was judged: a pause
    // turned, or nothing when no verdict names a pause that was sent.
    void theResultLineSaysWhatChanged_data()
    {
        // The second row names a span beyond the end of the 30 s cut, so it matches nothing. The
        // third matches but asks for a cut that is already there. Both leave the decision alone,
        // yet the user gets a different line for each.
        QTest::addColumn<QString>("pauseID");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("decision");
        QTest::newRow("kept") << u"10000-13000"_s << true
                              << u"Suggestions applied: 1 pause kept. You can still adjust every pause."_s
                              << u"keep"_s;
        QTest::newRow("no verdict matched")
            << u"40000-41000"_s << true << u"No suggestion matched this cut: nothing changed."_s << u"cut"_s;
        QTest::newRow("agrees") << u"10000-13000"_s << false
                                << u"The suggestions agree with this cut: nothing changed."_s << u"cut"_s;
    }
    void theResultLineSaysWhatChanged()
    {
        QFETCH(QString, pauseID);
        QFETCH(bool, keep);
        QFETCH(QString, line);
        QFETCH(QString, decision);
        Harness h;
        h.brain->verdicts = {{pauseID, keep, QString()}};
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        // The state is a success in all three rows, so only this line tells the user whether
        // something was changed.
        QCOMPARE(h.judge->resultLine(), std::optional<QString>(line));
        const Json written = cuts::fileJson(h.fixture.edlPath());
        QCOMPARE(
            QString::fromStdString(written["pause_analysis"]["pauses"][0]["decision"].get<std::string>()),
            decision);
    }

    // The answer is held back so that the file can change between the judge's read and its write.
    // The run must then fail and leave the newer file alone.
    void aFileChangedDuringTheSendIsNotOverwritten()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        h.brain->hold = true;
        QSignalSpy called(h.brain.get(), &FakeBrain::Shared::called);
        bool finished = false;
        // The lambda captures nothing and gets its pointers as parameters, so the coroutine stays
        // valid after the temporary lambda is gone.
        auto running = [](JudgeModel *judge, bool *done) -> QCoro::Task<> {
            co_await judge->run();
            *done = true;
        }(h.judge.get(), &finished);
        // Waiting for the call ensures that the judge has already read its cut. A change made
        // earlier would simply become the cut that is judged.
        QVERIFY(test::awaitSignal(called));
        QTest::ignoreMessage(QtCriticalMsg, "verdict EDL not written: the cut changed during the Judge run");
        // A redaction lands while the assistant answers.
        Json changed = judgedCut();
        // Only the audit part differs; the pauses are the same as those judged. Comparing just the
        // pauses would miss this change and lose the redaction.
        changed["audit"]["redact_spans"] = Json::array({cuts::span(20, 21)});
        QVERIFY(cuts::write(h.fixture.edlPath(), changed));
        const QByteArray before = test::readFile(h.fixture.edlPath());
        h.brain->release();
        QTRY_VERIFY(finished);
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        QCOMPARE(
            h.judge->state().error()->reason(),
            u"Vision suggestions could not be saved: the project file changed during the run (for example a "
            "redaction). Nothing was written. Fetch the suggestions again."_s);
        // Compares bytes, not parsed JSON, so even rewriting the same content in another layout
        // would be noticed.
        QCOMPARE(test::readFile(h.fixture.edlPath()), before);
        QVERIFY(cuts::fileJson(h.fixture.edlPath())["pause_analysis"] == judgedCut()["pause_analysis"]);
        QVERIFY(frameFolders().isEmpty());
    }

    // With the empty sampler the real decoder meets a text file with a video name. The run still
    // counts as succeeded, because the pre-filter's cut is complete without frames, but the
    // cockpit reports the vision check as skipped.
    void anUndecodableSourceFallsBackToTheMechanicalCut()
    {
        test::TempDir media;
        const QString source = media.filePath(u"notes.mp4"_s);
        QVERIFY(test::writeFile(source, "not a video at all"));
        Harness h(JudgeModel::FrameSampler(), EngineClient::CutGrade::standard(), source);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"frame-decoder: the source could not be opened"_s));
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        QCOMPARE(h.judge->messageText(), u"Frames could not be read: the mechanical cut stays usable."_s);
        QVERIFY(h.judge->fellBackToMechanical());
        QCOMPARE(h.brain->calls, 0);
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::skipped);
        QVERIFY(frameFolders().isEmpty());
    }

    // The cut can be read and judged, but its format version forbids writing it. The failure
    // therefore shows up only after the assistant has answered.
    void aVerdictThatCannotBeWrittenFailsAndReloadsThePauseMap()
    {
        Harness h;
        Json newer = judgedCut();
        newer["audit"]["contract_version"] = "9.9";
        h.fixture.writeNext(newer);
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"verdict EDL write failed"_s));
        test::await(h.judge->run());
        const QString text =
            u"Vision suggestions could not be saved: the project file comes from a newer version "
            "of Lumvarde (project format 9.9). Please update the app."_s;
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        QCOMPARE(h.judge->state().error()->reason(), text);
        QCOMPARE(h.judge->lastErrorText(), text);
        QVERIFY(h.judge->messageText() != u"Suggestions applied"_s);
        // The file still equals what the child wrote, so no partial verdict was saved.
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == newer);
        // The pause map shows the file as it is, not the unwritten verdicts.
        QVERIFY(h.pauseMap->edl().audit.contractVersion == u"9.9"_s);
        // Had the judge left its in-memory verdicts in the pause map, this would read "app" and
        // the user would see a decision that isn't on disk.
        QCOMPARE(h.pauseMap->edl().pauseAnalysis->pauses.first().decidedBy, u"mechanical"_s);
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::skipped);
    }

    // A choice set beforehand replaces the judge's own assistant for one run. It needs its own
    // consent entry, as that of claude doesn't cover codex.
    void aQueuedResolutionJudgesAndIsNamedInTheCockpit()
    {
        Harness h;
        h.permissions.consent.append(u"v4|codex|codex"_s);
        auto codex = std::make_shared<BrainScript>();
        // A verdict to cut a pause that is already cut changes no decision, yet it is recorded:
        // the last check expects "app" as the one who decided.
        codex->verdicts = {{u"10000-13000"_s, false, QString()}};
        h.judge->setResolvedFallback(resolution(codex));
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        // The choice is used up by the run, so the next one starts without it.
        QVERIFY(!h.judge->resolvedFallback());
        QCOMPARE(codex->calls, 1);
        // The judge's own assistant must not be asked as well, or the frames would go to two
        // recipients.
        QCOMPARE(h.brain->calls, 0);
        QCOMPARE(h.judge->runNoteText(), u"Ran via Codex instead of Claude (not signed in)."_s);
        QCOMPARE(h.judge->cockpitFallbackRun(),
                 (std::optional<JudgeModel::VisionFallbackRun>(
                     {u"codex"_s, u"Ran via Codex instead of Claude (not signed in)."_s})));
        QVERIFY(cuts::fileJson(h.fixture.edlPath())["pause_analysis"]["pauses"][0]["decided_by"] == "app");
    }

    void aChoiceThatThrowsSkipsBeforeAnyChild()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        test::FakePermissions permissions;
        permissions.frames = true;
        auto brain = std::make_shared<BrainScript>();
        PauseMapModel pauseMap(cuts::decoded(cuts::fileJson(fixture.edlPath())), fixture.folder());
        // The unreachable co_return is needed: it makes the lambda a coroutine. The exception is
        // then stored in the task and reaches the judge when it awaits the choice, instead of
        // leaving the call directly.
        VisionFallback throwing = [](std::function<bool()>) -> QCoro::Task<std::optional<VisionResolution>> {
            throw OperationCancelled();
            co_return std::nullopt;
        };
        // Built by hand because the Harness passes no fallback. The judge comes after the objects
        // it refers to, so it is destroyed before them.
        JudgeModel judge(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                         EngineClient::CutGrade::standard(), &pauseMap, std::make_shared<FakeBrain>(brain),
                         &permissions, {}, throwing, writingSampler(), 0.02, registry);
        test::await(judge.run());
        QCOMPARE(judge.state(),
                 JudgeModel::State::skipped(
                     u"Vision check skipped: the assistant changed while it was being checked. "
                     "No frames were sent. Fetch the suggestions again."_s));
        // The choice is settled before the pre-filter, so a failure there costs no child run.
        QVERIFY(fixture.runs().isEmpty());
    }

    void theAssistantsFailureLeavesTheMechanicalCut()
    {
        Harness h;
        h.brain->error = BrainError::notLoggedIn(u"claude"_s);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(u"vision judgePauses failed \\(Fake Brain\\)"_s));
        test::await(h.judge->run());
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        // The user sees a general text that names the assistant. The exact cause isn't lost: it is
        // kept in the refusal's detail, which is checked below.
        QCOMPARE(h.judge->state().error()->reason(), JudgeModel::providerFailureText(u"Fake Brain"_s));
        const auto *refusal = h.judge->state().error()->as<EngineError::AppRefusal>();
        QVERIFY(refusal);
        QCOMPARE(refusal->step, u"judgePauses"_s);
        QCOMPARE(refusal->detail, std::optional(BrainError::notLoggedIn(u"claude"_s).description()));
        // The pre-filter's cut stays in the file, so a failed assistant doesn't undo the step
        // before it.
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == judgedCut());
        QVERIFY(frameFolders().isEmpty());
    }

    // An automatic run takes the edit folder while the assistant is still answering. The judge has
    // to look at the claim again just before writing; a look at the start of the run would have
    // found the folder free.
    void anAutomaticRunClaimingTheFolderStopsTheWrite()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        h.brain->hold = true;
        QSignalSpy called(h.brain.get(), &BrainScript::called);
        bool finished = false;
        auto running = runFlagging(h.judge.get(), &finished);
        QVERIFY(test::awaitSignal(called));
        const QUuid runId = QUuid::createUuid();
        project::EDLWriteGate::claim(h.fixture.editDir(), runId);
        h.brain->release();
        QTRY_VERIFY(finished);
        // Released only after the run has ended, so the claim is in force at the moment of the
        // write. It takes the same id that made the claim.
        project::EDLWriteGate::release(h.fixture.editDir(), runId);
        // This ends as skipped, not failed: nothing went wrong, the other run merely goes first.
        QCOMPARE(h.judge->state(), JudgeModel::State::skipped(u"Waits until the automatic cut is done."_s));
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == judgedCut());
    }

    // The assistant's answer is never released here, so the run can end only through the cancel.
    void cancelDuringTheSendEndsIdleWithTheTriedNote()
    {
        Harness h;
        h.permissions.consent.append(u"v4|codex|codex"_s);
        auto codex = std::make_shared<BrainScript>();
        codex->verdicts = {{u"10000-13000"_s, true, QString()}};
        codex->hold = true;
        h.judge->setResolvedFallback(resolution(codex));
        QSignalSpy called(codex.get(), &BrainScript::called);
        bool finished = false;
        auto running = runFlagging(h.judge.get(), &finished);
        QVERIFY(test::awaitSignal(called));
        h.judge->cancel();
        // The state is idle as soon as cancel returns, before the coroutine has wound down. The
        // second check after the end makes sure that the late ending doesn't overwrite it.
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
        QCOMPARE(h.judge->runNoteText(), u"Tried via Codex instead of Claude (not signed in)."_s);
        QTRY_VERIFY(finished);
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == judgedCut());
        QVERIFY(frameFolders().isEmpty());
        // A cancelled run leaves no outcome at all, unlike a skipped one, so the cockpit has
        // nothing to report.
        QVERIFY(!h.judge->cockpitVisionOutcome());
    }

    void theAssistantSettingsChangingDuringTheSendSkips()
    {
        Harness h;
        h.permissions.consent.append(u"v4|codex|codex"_s);
        auto codex = std::make_shared<BrainScript>();
        codex->hold = true;
        bool current = true;
        h.judge->setResolvedFallback(resolution(codex, &current));
        QSignalSpy called(codex.get(), &BrainScript::called);
        bool finished = false;
        auto running = runFlagging(h.judge.get(), &finished);
        QVERIFY(test::awaitSignal(called));
        // The flag is changed before the signal. The signal carries no value, so whoever reacts by
        // asking for the current choice must already get none.
        current = false;
        Q_EMIT h.permissions.changed();
        QTRY_VERIFY(finished);
        // The text names Codex, the assistant actually in use for this run, not the judge's own
        // one.
        QCOMPARE(h.judge->state(), JudgeModel::State::skipped(JudgeModel::blockedFrameText(u"Codex"_s)));
        QCOMPARE(h.judge->runNoteText(), u"Tried via Codex instead of Claude (not signed in)."_s);
    }

    // With "hold" the child keeps running after the cancel until "release" appears. The judge
    // shows idle at once, but it must still report a running job and delay the reload, as the
    // child may yet write the file.
    void cancelDuringTheJobWaitsForTheChildBeforeTheReload()
    {
        Harness h;
        int reloads = 0;
        h.judge->setOnReloaded([&reloads](std::function<bool()> isCurrent) -> QCoro::Task<> {
            // The callback is handed a check that tells whether its reload is still wanted. Only a
            // wanted one is counted, so the expected 1 also shows that cancelling doesn't make the
            // reload stale.
            if (isCurrent())
                ++reloads;
            co_return;
        });
        QVERIFY(h.fixture.touch(u"hold"_s));
        bool finished = false;
        auto running = runFlagging(h.judge.get(), &finished);
        // Cancelling before the child is really alive would test a different path, so the test
        // waits for its marker file.
        QTRY_VERIFY(QFileInfo::exists(h.fixture.control(u"alive"_s)));
        h.judge->cancel();
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
        QVERIFY(h.judge->hasRunningJob());
        QVERIFY(!h.judge->preFilterRan());
        QVERIFY(!finished);
        QCOMPARE(reloads, 0);
        QVERIFY(h.fixture.touch(u"release"_s));
        QTRY_VERIFY(finished);
        QCOMPARE(reloads, 1);
        QVERIFY(!h.judge->hasRunningJob());
        QVERIFY(!h.judge->preFilterRan());
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
    }

    // Cancels through the token given to run, not through the judge. With "await" the child ends
    // when it is interrupted, unlike with "hold", and logs that it was.
    void cancellingTheRunsHandleStopsTheStepItStarted()
    {
        Harness h;
        QVERIFY(h.fixture.touch(u"await"_s));
        CancellationToken cancel;
        bool finished = false;
        // The token is passed by value, and cancelling the test's copy must still reach the run:
        // the copies share one state.
        auto running = [](JudgeModel *judge, CancellationToken handle, bool *done) -> QCoro::Task<> {
            co_await judge->run({}, std::move(handle));
            *done = true;
        }(h.judge.get(), cancel, &finished);
        QTRY_VERIFY(QFileInfo::exists(h.fixture.control(u"alive"_s)));
        cancel.cancel();
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
        // Never released: the run ends only because the child was stopped.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QVERIFY(!h.judge->hasRunningJob());
        QCOMPARE(h.fixture.runs(), (QStringList{u"start"_s, u"interrupted"_s}));
        QCOMPARE(h.judge->state(), JudgeModel::State::idle());
        QCOMPARE(h.brain->calls, 0);
        // The interrupted child wrote nothing, so the file still holds the cut the fixture began
        // with, not the one queued by the Harness.
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == cuts::document(cuts::threeSegments()));
    }

    // Starting a second run takes over from the first. The token of the first is cancelled before
    // the call returns, so its owner can see at once that the run was replaced.
    void aLaterRunCancelsTheHandleOfTheEarlierOne()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        QVERIFY(h.fixture.touch(u"await"_s));
        CancellationToken first;
        auto running = [](JudgeModel *judge, CancellationToken handle) -> QCoro::Task<> {
            co_await judge->run({}, std::move(handle));
        }(h.judge.get(), first);
        QTRY_VERIFY(QFileInfo::exists(h.fixture.control(u"alive"_s)));
        bool second = false;
        auto again = runFlagging(h.judge.get(), &second);
        QVERIFY(first.isCancelled());
        QTRY_VERIFY_WITH_TIMEOUT(second, 30000);
        // The order shows that the first child was interrupted before the second one started, so
        // the two never worked on the same file together.
        QCOMPARE(h.fixture.runs(), (QStringList{u"start"_s, u"interrupted"_s, u"start"_s}));
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
    }

    // The same takeover with a child that doesn't stop when asked. The second run has to wait,
    // because two children writing one cut could overwrite each other.
    void aSecondRunStartsItsChildOnlyAfterTheStoppedOneExited()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        QVERIFY(h.fixture.touch(u"hold"_s));
        bool first = false;
        auto running = runFlagging(h.judge.get(), &first);
        QTRY_VERIFY(QFileInfo::exists(h.fixture.control(u"alive"_s)));
        bool second = false;
        auto again = runFlagging(h.judge.get(), &second);
        // The first run ends once its child has gone; the second waits for that before it starts one.
        QCOMPARE(h.judge->state(), JudgeModel::State::running());
        QVERIFY(h.judge->hasRunningJob());
        // Still one start: the second run already shows as running, but its child isn't launched
        // while the first is alive.
        QCOMPARE(h.fixture.runs(), QStringList{u"start"_s});
        QVERIFY(h.fixture.touch(u"release"_s));
        QTRY_VERIFY(first && second);
        QCOMPARE(h.fixture.runs(), (QStringList{u"start"_s, u"start"_s}));
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
    }

    // Three reasons to stop after the pre-filter and before the first frame is read. Having
    // nothing to check is a success; an open warning or a mark at each pause in question is a
    // skip.
    void endingsBeforeTheSend_data()
    {
        QTest::addColumn<QString>("klass");
        QTest::addColumn<bool>("openWarning");
        QTest::addColumn<bool>("atAMark");
        QTest::addColumn<QString>("message");
        QTest::newRow("only dead air")
            << u"dead-air"_s << false << false << u"No ambiguous pauses: mechanical cut applied."_s;
        QTest::newRow("open redaction warning") << u"ambiguous"_s << true << false
                                                << u"Vision check skipped: a redaction warning is open. No "
                                                   u"frames go to a model until you have checked "
                                                   "and dismissed it."_s;
        QTest::newRow("every pause at a mark") << u"visual-activity"_s << false << true
                                               << u"Vision check skipped: every pause that needed a check "
                                                  u"lies at a passage you removed or redacted, so "
                                                  "no frames were sent."_s;
    }
    void endingsBeforeTheSend()
    {
        QFETCH(QString, klass);
        QFETCH(bool, openWarning);
        QFETCH(bool, atAMark);
        QFETCH(QString, message);
        int sampled = 0;
        // The counter is declared before the Harness, so it outlives the sampler that writes to
        // it.
        Harness h(writingSampler(&sampled));
        Json next = judgedCut(klass.toUtf8().constData());
        // The mark from 11 to 12 lies inside the pause 10 to 13. Since that is the only pause,
        // none is left to send.
        if (atAMark)
            next["audit"]["force_cut_spans"] = Json::array({cuts::span(11, 12)});
        h.fixture.writeNext(next);
        if (openWarning) {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"redaction warning sidecar malformed"_s));
            // A warning file that can't be parsed counts as an open warning. Treating it as absent
            // would let frames go out although a redaction may be in doubt.
            QVERIFY(test::writeFile(h.fixture.editDir() + u"/redaction-warnings.json"_s, "{ not json"));
        }
        test::await(h.judge->run());
        QCOMPARE(h.judge->messageText(), message);
        QCOMPARE(h.judge->stateKind(),
                 klass == u"dead-air"_s ? JudgeModel::StateKind::Succeeded : JudgeModel::StateKind::Skipped);
        // Not even sampled: no frame is decoded or written to disk, which is stricter than not
        // sending it.
        QCOMPARE(sampled, 0);
        QCOMPARE(h.brain->calls, 0);
        QVERIFY(frameFolders().isEmpty());
        // The pause map took the pre-filter's cut.
        QCOMPARE(h.pauseMap->edl().pauseAnalysis->pauses.size(), 1);
    }

    // The judge is deleted while its coroutine still waits for the assistant. Cleaning up the
    // frames must therefore not depend on the judge being alive.
    void aJudgeDestroyedDuringTheSendLeavesNoFrames()
    {
        Harness h;
        h.brain->hold = true;
        QSignalSpy called(h.brain.get(), &BrainScript::called);
        bool finished = false;
        auto running = runFlagging(h.judge.get(), &finished);
        QVERIFY(test::awaitSignal(called));
        // Shows that a folder did exist at this point; otherwise the empty list later would prove
        // nothing.
        QCOMPARE(frameFolders().size(), 1);
        h.judge.reset();
        QTRY_VERIFY(frameFolders().isEmpty());
        QVERIFY(cuts::fileJson(h.fixture.edlPath()) == judgedCut());
        // The run ends too, before `finished` goes out of scope.
        QTRY_VERIFY(finished);
    }

    // The app's folder in the runtime directory is a link to another place. The judge must refuse
    // to use it and fail, because frames written through it would land outside its private folder.
    void aFrameFolderThatCannotBeMadeFailsNamingTheDecoder()
    {
        Harness h;
        test::TempDir runtime;
        QVERIFY(QDir().mkpath(runtime.filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(runtime.filePath(u"elsewhere"_s), runtime.filePath(u"lumvarde"_s)));
        // Set after the Harness is built and before the run, since the frame folder is created
        // during the run.
        test::EnvironmentOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        test::await(h.judge->run());
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        const auto *failure = h.judge->state().error()->as<EngineError::LaunchFailed>();
        QVERIFY(failure);
        QCOMPARE(failure->module, u"frame-decoder"_s);
        QVERIFY(failure->underlying.startsWith(u"frame directory could not be created: "_s));
        // The message is still that of the step under way when the failure came, which places it
        // after the pre-filter and before the call to the assistant.
        QCOMPARE(h.judge->messageText(), u"Sending frames to Fake Brain…"_s);
        QCOMPARE(h.brain->calls, 0);
        QVERIFY(QDir(runtime.filePath(u"elsewhere"_s)).isEmpty());
    }

    // The engine's own error must come through with its type and step, not be replaced by a
    // general one.
    void aFailedPreFilterKeepsTheEnginesError()
    {
        Harness h;
        QVERIFY(h.fixture.touch(u"fail"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"vision pre-filter failed"_s));
        test::await(h.judge->run());
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        const auto *helper = h.judge->state().error()->as<EngineError::Helper>();
        QVERIFY(helper);
        QCOMPARE(helper->step, u"cut_decision"_s);
        // A pre-filter that ran and failed counts as having run. A cancelled one doesn't, as the
        // cancel test above expects false.
        QVERIFY(h.judge->preFilterRan());
        QCOMPARE(h.brain->calls, 0);
    }
};

LUMVARDE_TEST(JudgeModelTest)
#include "JudgeModelTest.moc"
