/*
 * Runs a JudgeModel against a temporary fixture and a scripted assistant, then checks its state,
 * what was sent and what the cut file holds afterwards. Harness wires the parts together: the
 * model runs its pre-filter through the fixture's client, a sampler writes keyframes into a
 * folder, and FakeBrain answers from the BrainScript it shares with the test. Permissions and
 * script have to be set before the step of run() that reads them. The cases cover a skipped check,
 * a saved verdict, a file that changes while the answer is pending, and frames that cannot be
 * read.
 */
#include "../assistant/FakePermissions.h"
#include "RerunFixture.h"
#include "TestMain.h"

#include "assistant/BrainError.h"
#include "guards/RedactionFrameGuard.h"
#include "pauses/JudgeModel.h"
#include "pauses/PauseMapModel.h"
#include "project/EDLWriteGate.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <QCoroSignal>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::pauses;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

// What the fake assistant answers and what it saw.
class BrainScript : public QObject
{
    Q_OBJECT

public:
    QList<lumvarde::VisionVerdict> verdicts;
    // Thrown after the wait and after the cancellation check, so a cancelled call reports the
    // cancellation and not this error.
    std::optional<BrainError> error;
    // Makes judgePauses wait after it has recorded the call and emitted called(), so a test can
    // act while the answer is pending.
    bool hold = false;
    // Remembers a release that comes before the call does. Nothing sets it back, so later calls
    // are not held either.
    bool released = false;
    int calls = 0;
    // Replaced on each call, so it shows the latest send.
    QList<lumvarde::VisionPause> sent;
    // Stays empty when the first pause has no frames or the folder cannot be read. It has to be
    // taken during the call, because the folder is expected to be gone once the run ends.
    std::optional<mode_t> folderMode;

    // The flag is set before the signal, so a call that arrives while the signal is being
    // delivered does not start to wait.
    void release()
    {
        released = true;
        Q_EMIT releasedSignal();
    }

Q_SIGNALS:
    void called();
    void releasedSignal();
};

// An assistant that answers with set verdicts, records what it was sent and the keyframe
// folder's mode at that moment, and can hold its answer until the test releases it.
class FakeBrain : public BrainProvider
{
public:
    using BrainProvider::spar;

    using Shared = BrainScript;

    // The default destination matches the consent entry that Harness stores. A test that passes
    // another one has to set the consent to fit.
    explicit FakeBrain(std::shared_ptr<Shared> shared, QString name = u"Fake Brain"_s,
                       AssistantDestination destination = {u"claude"_s, u"claude"_s},
                       BrainEgress egress = BrainEgress::cloud(u"claude"_s))
        : m_shared(std::move(shared)), m_name(std::move(name)), m_destination(std::move(destination)),
          m_egress(std::move(egress))
    {
    }

    QString displayName() const override { return m_name; }
    AssistantDestination consentDestination() const override { return m_destination; }
    BrainEgress egress() const override { return m_egress; }
    QCoro::Task<BrainReadiness> readiness() const override { co_return BrainReadiness::ready(); }
    QCoro::Task<QString> completeJSON(AssistantSendContext, QString, QString) const override { co_return {}; }
    QCoro::Task<BrainNarration> narrate(AssistantSendContext, BrainNarrationInput) const override
    {
        co_return {};
    }
    QCoro::Task<QString> spar(AssistantSendContext, QString, BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        co_return {};
    }
    // Checks the send, records it, optionally waits, and then ends in one of three ways:
    // cancelled, failed with the scripted error, or answered with the scripted verdicts.
    QCoro::Task<QList<lumvarde::VisionVerdict>>
    judgePauses(AssistantSendContext context, QList<lumvarde::VisionPause> pauses) const override
    {
        // A local copy lives in the coroutine frame, so the script outlives the wait even if this
        // provider is destroyed meanwhile.
        std::shared_ptr<Shared> shared = m_shared;
        // Comes before the count, so a send that this check rejects by throwing leaves calls and
        // sent as they were.
        AssistantSendGate::check(context, m_destination, m_egress.isOnDevice(), true);
        ++shared->calls;
        shared->sent = pauses;
        if (!pauses.isEmpty() && !pauses.first().frameFiles.isEmpty()) {
            struct stat status
            {
            };
            // The mask drops the file type bits and keeps the permission bits: a directory mode of
            // 040700 becomes 0700.
            if (::stat(QFile::encodeName(QFileInfo(pauses.first().frameFiles.first()).absolutePath())
                           .constData(),
                       &status) == 0)
                shared->folderMode = status.st_mode & 07777;
        }
        Q_EMIT shared->called();
        if (shared->hold && !shared->released) {
            // Context object for the connection below. When it goes out of scope after the wait,
            // the connection goes with it.
            QObject waiter;
            // Cancelling wakes the same await as a release does, but leaves released false.
            // Without this a cancelled call would stay suspended.
            QObject::connect(context.cancellation.notifier(), &CancellationNotifier::cancelled, &waiter,
                             [shared] { Q_EMIT shared->releasedSignal(); });
            co_await qCoro(shared.get(), &Shared::releasedSignal);
        }
        // Tells the two ways of waking apart, since both arrive through releasedSignal.
        if (context.cancellation.isCancelled())
            throw OperationCancelled();
        if (shared->error)
            throw *shared->error;
        co_return shared->verdicts;
    }

private:
    std::shared_ptr<Shared> m_shared;
    QString m_name;
    AssistantDestination m_destination;
    BrainEgress m_egress;
};

// Builds one pause as the mechanical pass leaves it. The keep test expects "cut" and "mechanical"
// to have become "keep" and "app".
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
    // The pause has the same bounds as the removed segment, 10 to 13 s, which gives it the id
    // 10000-13000 used in the verdicts.
    cut["pause_analysis"] = {{"pauses", Json::array({pauseEntry(10, 13, klass)})}};
    return cut;
}

// Lists the keyframe folders that still exist, so a test can check that a run removed its own.
// Hidden entries are asked for because entryList leaves them out otherwise. Without a base folder
// the list is empty.
QList<QString> frameFolders()
{
    const auto base = paths::privateTempDir();
    if (!base)
        return {};
    return QDir(*base).entryList({JudgeModel::frameFolderPrefix() + u'*'}, QDir::Dirs | QDir::Hidden);
}

// Writes one small keyframe per pause into the judge's folder, as the real sampler would.
JudgeModel::FrameSampler writingSampler(int *calls = nullptr)
{
    // The body never suspends, so the files exist by the time the judge gets the samples. The two
    // unnamed arguments are ignored, and no video is opened.
    return [calls](QList<project::PauseEntry> pauses, QString, QString frameDir,
                   project::EDL cut) -> QCoro::Task<QList<pauses::VisionPause>> {
        if (calls)
            ++*calls;
        QList<pauses::VisionPause> sampled;
        for (const project::PauseEntry &pause : pauses) {
            // The bounds in milliseconds form the id: 10 and 13 s give 10000-13000. A verdict has
            // to carry the same id to reach its pause.
            const QString id = guards::segmentId(pause.startS, pause.endS);
            const QString path = frameDir + u'/' + id + u"-0.jpg"_s;
            // A few bytes are enough, because FakeBrain looks at the folder of the file and not at
            // its content.
            test::writeFile(path, "\xff\xd8\xff");
            sampled.append({id, {QUrl::fromLocalFile(path)}, JudgeModel::transcriptContext(pause, cut)});
        }
        co_return sampled;
    };
}

// Members are destroyed in reverse order, so the judge goes before the pause map and the
// permissions it holds plain pointers to. Keep the judge last.
struct Harness
{
    test::RerunFixture fixture;
    ActiveJobRegistry registry;
    // Shared with the FakeBrain inside the judge, so a test can change the script and read the
    // record while the judge owns the provider.
    std::shared_ptr<FakeBrain::Shared> brain = std::make_shared<FakeBrain::Shared>();
    test::FakePermissions permissions;
    std::unique_ptr<PauseMapModel> pauseMap;
    std::unique_ptr<JudgeModel> judge;

    explicit Harness(JudgeModel::FrameSampler sampler = writingSampler(),
                     EngineClient::CutGrade grade = EngineClient::CutGrade::standard(), QString source = {})
    {
        fixture.writeNext(judgedCut());
        permissions.frames = true;
        permissions.consent = {u"v4|claude|claude"_s};
        // Built before the judge, which is given its address.
        pauseMap = std::make_unique<PauseMapModel>(cuts::decoded(cuts::fileJson(fixture.edlPath())),
                                                   fixture.edlPath());
        // With writingSampler the default video path need not exist. A test that passes an empty
        // sampler has to pass a source as well.
        judge = std::make_unique<JudgeModel>(fixture.client(), fixture.transcriptPath(), fixture.edlPath(),
                                             source.isEmpty() ? u"/videos/talk.mov"_s : source, grade,
                                             pauseMap.get(), std::make_shared<FakeBrain>(brain), &permissions,
                                             JudgeModel::LiveProvider(), VisionFallback(), std::move(sampler),
                                             0.02, registry);
    }
};

} // namespace

class JudgeModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Refused frames have to stop the run before the pre-filter: no engine run is recorded, and
    // the outcome is skipped rather than failed.
    void framesNotAllowedSkipsWithoutAChild()
    {
        Harness h;
        h.permissions.frames = false;
        int asked = 0;
        // The callback is expected once even though the check is skipped.
        test::await(h.judge->run([&asked] { ++asked; }));
        const QString text =
            u"Vision check skipped. Frames are not sent to Fake Brain (Settings › Assistant)."_s;
        QCOMPARE(h.judge->state(), JudgeModel::State::skipped(text));
        QCOMPARE(h.judge->messageText(), text);
        QCOMPARE(asked, 1);
        QVERIFY(h.fixture.runs().isEmpty());
        QVERIFY(!h.judge->preFilterRan());
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::skipped);
    }

    // Both grades end in --pause-vision, but the standard row alone expects --content-profile
    // auto.
    void preFilterArguments_data()
    {
        QTest::addColumn<bool>("aggressive");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("standard") << false
                                  << QStringList{u"--cut-grade"_s,   u"standard"_s,          u"--video"_s,
                                                 u"/v.mov"_s,        u"--content-profile"_s, u"auto"_s,
                                                 u"--pause-vision"_s};
        QTest::newRow("aggressive") << true
                                    << QStringList{u"--cut-grade"_s, u"aggressive"_s, u"--video"_s,
                                                   u"/v.mov"_s, u"--pause-vision"_s};
    }
    // Pins the first three arguments and the tail. Whatever stands between them is left open,
    // except that --pause-map must not appear.
    void preFilterArguments()
    {
        QFETCH(bool, aggressive);
        const auto grade =
            aggressive ? EngineClient::CutGrade::aggressive() : EngineClient::CutGrade::standard();
        QFETCH(QStringList, tail);
        const QStringList arguments =
            JudgeModel::preFilterArguments(u"/e/t.json"_s, u"/e/edit.edl.json"_s, grade, u"/v.mov"_s);
        QCOMPARE(arguments.mid(0, 3), (QStringList{u"/e/t.json"_s, u"-o"_s, u"/e/edit.edl.json"_s}));
        QCOMPARE(arguments.mid(arguments.size() - tail.size()), tail);
        QVERIFY(!arguments.contains(u"--pause-map"_s));
    }

    void aKeepVerdictIsWrittenAsTheAppsDecision()
    {
        Harness h;
        // The flag true means keep. The id has to match the one the sampler made from 10 and 13 s.
        h.brain->verdicts = {{u"10000-13000"_s, true, u"typing on screen"_s}};
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        QCOMPARE(h.fixture.runs(), QStringList{u"start"_s});
        QVERIFY(h.judge->preFilterRan());
        QCOMPARE(h.fixture.lastArguments().last(), u"--pause-vision"_s);
        QCOMPARE(h.brain->calls, 1);
        QCOMPARE(h.brain->sent.size(), 1);
        QCOMPARE(h.brain->sent.first().id, u"10000-13000"_s);
        QCOMPARE(h.brain->sent.first().transcriptContext, u"10.0s 13.0s"_s);
        // The folder was open to its owner alone while the frames were being sent; by the next
        // check it is already gone.
        QCOMPARE(h.brain->folderMode, std::optional<mode_t>(0700));
        QVERIFY(frameFolders().isEmpty());

        // Reads the file again, so the check covers what was saved and not just what the model
        // holds in memory.
        const Json written = cuts::fileJson(h.fixture.edlPath());
        QVERIFY(written["pause_analysis"]["pauses"][0]["decided_by"] == "app");
        QVERIFY(written["pause_analysis"]["pauses"][0]["decision"] == "keep");
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::checked);
        QVERIFY(!h.judge->cockpitFallbackRun());
        // The pause map took the verdict cut and kept the pause.
        QTRY_VERIFY(h.pauseMap->pauses().isEmpty() || h.pauseMap->pauses().first().isKept);
    }

    // Holds the answer, changes the cut file behind the judge's back, and then lets the answer
    // through. The save has to notice the change and leave the file alone.
    void aFileChangedDuringTheSendIsNotOverwritten()
    {
        Harness h;
        h.brain->verdicts = {{u"10000-13000"_s, true, QString()}};
        h.brain->hold = true;
        // wait() reports an emission that comes after it starts, so the run must not have reached
        // the assistant before the wait below.
        QSignalSpy called(h.brain.get(), &FakeBrain::Shared::called);
        bool finished = false;
        // The pointers are passed as parameters because those are copied into the coroutine frame.
        // Captures would live in the temporary lambda, which is destroyed while the run is still
        // suspended.
        auto running = [](JudgeModel *judge, bool *done) -> QCoro::Task<> {
            co_await judge->run();
            *done = true;
        }(h.judge.get(), &finished);
        QVERIFY(called.wait());
        // A redaction lands while the assistant answers.
        Json changed = judgedCut();
        // The change leaves pause_analysis untouched, so the last checks can tell whether the
        // verdict was merged in.
        changed["audit"]["redact_spans"] = Json::array({cuts::span(20, 21)});
        QVERIFY(cuts::write(h.fixture.edlPath(), changed));
        // Taken after the outside change, so the comparison below is byte for byte against that
        // version.
        const QByteArray before = test::readFile(h.fixture.edlPath());
        h.brain->release();
        QTRY_VERIFY(finished);
        QCOMPARE(h.judge->stateKind(), JudgeModel::StateKind::Failed);
        QCOMPARE(
            h.judge->state().error()->reason(),
            u"Vision suggestions could not be saved: the project file changed during the run (for example a "
            "redaction). Nothing was written. Fetch the suggestions again."_s);
        QCOMPARE(test::readFile(h.fixture.edlPath()), before);
        QVERIFY(cuts::fileJson(h.fixture.edlPath())["pause_analysis"] == judgedCut()["pause_analysis"]);
        QVERIFY(frameFolders().isEmpty());
    }

    void anUndecodableSourceFallsBackToTheMechanicalCut()
    {
        test::TempDir media;
        const QString source = media.filePath(u"notes.mp4"_s);
        QVERIFY(test::writeFile(source, "not a video at all"));
        // The empty sampler replaces writingSampler, so the frames have to come from the source,
        // which is plain text under a video name.
        Harness h(JudgeModel::FrameSampler(), EngineClient::CutGrade::standard(), source);
        test::await(h.judge->run());
        QCOMPARE(h.judge->state(), JudgeModel::State::succeeded());
        QCOMPARE(h.judge->messageText(), u"Frames could not be read: the mechanical cut stays usable."_s);
        QVERIFY(h.judge->fellBackToMechanical());
        // Without frames nothing is sent. The run still counts as succeeded, while the vision
        // outcome is skipped.
        QCOMPARE(h.brain->calls, 0);
        QCOMPARE(h.judge->cockpitVisionOutcome(), JudgeModel::VisionOutcome::skipped);
        QVERIFY(frameFolders().isEmpty());
    }
};

LUMVARDE_TEST(JudgeModelTest)
#include "JudgeModelTest.moc"
