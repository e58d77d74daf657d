/*
 * Drives one pause judgement from a generated clip to a written cut, then checks each end of it.
 * The clip, a transcript and a cut that keeps the full 8 s are put in a temporary folder first,
 * because the models are pointed at them. The fake brain and the test share one script object: the
 * brain leaves its verdicts there during the run, and the test reads them back together with the
 * pauses that were sent. After the run the cut file, the pause map and the private temp folder
 * show what became of the verdict.
 */
#include "../assistant/FakePermissions.h"
#include "CutFixtures.h"
#include "FakeBrain.h"
#include "TestMain.h"

#include "cut/JudgeModel.h"
#include "cut/PauseMapModel.h"
#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "support/Paths.h"

#include <QDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;

namespace {

// Judges every pause it is shown as worth keeping, and checks the keyframes it got are pictures.
class KeepingBrain : public test::FakeBrain
{
public:
    using FakeBrain::FakeBrain;

    // Fills the shared script with verdicts before handing over to the base method. The method is
    // const, yet it can do this because the verdicts live in the script object and not in the
    // brain.
    QCoro::Task<QList<lumvarde::assistant::VisionVerdict>>
    judgePauses(AssistantSendContext context, QList<lumvarde::assistant::VisionPause> pauses) const override
    {
        QList<lumvarde::assistant::VisionVerdict> verdicts;
        for (const lumvarde::assistant::VisionPause &pause : pauses) {
            // Starts from false when a pause came without pictures, so an empty frame list gives a
            // refusal and not a keep by default.
            bool allRead = !pause.frameFiles.isEmpty();
            // imread gives back an empty image for a file it cannot open or decode and does not
            // throw for that. One such frame turns the verdict to false, which the keep check at
            // the end of the test would catch.
            for (const QString &file : pause.frameFiles)
                allRead = allRead && !cv::imread(QFile::encodeName(file).toStdString()).empty();
            verdicts.append({pause.id, allRead, u"the screen changes"_s});
        }
        // Has to come before the base call, which is given the pauses by move; the loop above is
        // the last place where they may be read.
        script()->verdicts = verdicts;
        return FakeBrain::judgePauses(std::move(context), std::move(pauses));
    }
};

} // namespace

// One pause-judge run of a generated clip through the stand-in engine laid out in the
// application's resources: the real pre-filter, the real keyframe decoder, a fake assistant.
class JudgeStandInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPauseWithActivityOnScreenIsJudgedAndKept()
    {
        // An engine that is not laid out fails the test here with a clear reason, ahead of the
        // slower work of making the clip.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        test::TempDir dir;
        const QString edit = dir.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        // A moving test picture over a tone that falls silent from 1.8 s to 5.2 s.
        const QString clip = dir.filePath(u"clip.mp4"_s);
        // Both lavfi sources run without end, so the 8 s limit sets the length of the clip: 80
        // pictures at 10 a second. eval=frame makes the volume filter work out its expression anew
        // as t moves on; with its default of evaluating once, the tone would not fall silent
        // between 1.8 s and 5.2 s.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-loglevel"_s,
                                             u"error"_s,
                                             u"-y"_s,
                                             u"-f"_s,
                                             u"lavfi"_s,
                                             u"-i"_s,
                                             u"testsrc=size=320x240:rate=10"_s,
                                             u"-f"_s,
                                             u"lavfi"_s,
                                             u"-i"_s,
                                             u"sine=frequency=300:sample_rate=48000"_s,
                                             u"-af"_s,
                                             u"volume='if(between(t,1.8,5.2),0,1)':eval=frame"_s,
                                             u"-t"_s,
                                             u"8"_s,
                                             u"-c:v"_s,
                                             u"libx264"_s,
                                             u"-preset"_s,
                                             u"ultrafast"_s,
                                             u"-pix_fmt"_s,
                                             u"yuv420p"_s,
                                             u"-c:a"_s,
                                             u"aac"_s,
                                             clip}),
                 0);
        // The words leave one long gap, from 1.7 s to 5.3 s, which encloses the silence in the
        // tone. The other gaps between words are 0.2 s, so a single pause is expected to reach the
        // brain.
        const QString transcript = edit + u"/transcript.clean.json"_s;
        QVERIFY(test::writeFile(transcript, R"({"words": [
            {"word": "hello", "start": 0.3, "end": 0.8}, {"word": "there", "start": 1.0, "end": 1.7},
            {"word": "after", "start": 5.3, "end": 6.0}, {"word": "gap", "start": 6.2, "end": 7.0}]})"));
        // The cut before the judge: everything kept.
        auto before =
            test::cuts::document(test::cuts::Json::array({test::cuts::segment(true, 0, 8, {0, 3})}));
        // The same document goes into the file and into the pause map below, so both start from
        // one cut.
        before["source"]["path"] = clip.toStdString();
        const QString edl = edit + u"/edit.edl.json"_s;
        QVERIFY(test::cuts::write(edl, before));

        // The registry, the permissions and the pause map are handed to the judge by reference or
        // pointer. They are declared before it and so are destroyed after it.
        ActiveJobRegistry registry;
        test::FakePermissions permissions;
        permissions.frames = true;
        permissions.consent = {u"v4|claude|claude"_s};
        auto script = std::make_shared<test::BrainScript>();
        PauseMapModel pauseMap(test::cuts::decoded(before), support::EditFolder(edit));
        JudgeModel judge(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            support::EditFolder(edit), clip, EngineClient::CutGrade::standard(), &pauseMap,
            std::make_shared<KeepingBrain>(script), &permissions, {}, {}, {}, 0.02, registry);
        test::await(judge.run());
        // Comes before the checks on the script, so that a failed run reports its own state text
        // and not a wrong call count.
        QVERIFY2(judge.state() == JudgeModel::State::succeeded(), qPrintable(judge.stateText()));
        QCOMPARE(script->calls, 1);
        QCOMPARE(script->sent.size(), 1);
        QCOMPARE(script->sent.first().frameFiles.size(), 3);
        // The frames' folder may be open to its owner and nobody else. Comparing with a filled
        // optional also fails when no mode was recorded.
        QCOMPARE(script->folderMode, std::optional<mode_t>(0700));
        QCOMPARE(script->verdicts.size(), 1);
        // True here means that the three frames were on disk and decodable at the moment the brain
        // was asked.
        QVERIFY(script->verdicts.first().keep);

        const auto written = test::cuts::fileJson(edl);
        const auto &entry = written["pause_analysis"]["pauses"][0];
        QVERIFY(entry["decided_by"] == "app");
        QVERIFY(entry["decision"] == "keep");
        // Works the id out again from the bounds written to the cut, which ties the recorded entry
        // to the very pause the brain was shown.
        QCOMPARE(cut::segmentId(entry["start_s"].get<double>(), entry["end_s"].get<double>()),
                 script->sent.first().id);
        // The pause map turned the verdict into a kept pause.
        QTRY_COMPARE(pauseMap.remainingDurationS(), 8.0);
        // The keyframe folder must be gone once the run is over. The search goes by name prefix,
        // so a folder left by another run would fail this as well.
        const auto base = paths::privateTempDir();
        QVERIFY(base);
        QVERIFY(QDir(*base).entryList({JudgeKeyframes::frameFolderPrefix() + u'*'}, QDir::Dirs).isEmpty());
    }
};

LUMVARDE_TEST(JudgeStandInTest)
#include "JudgeStandInTest.moc"
