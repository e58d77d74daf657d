/*
 * Checks how ContentProfileModel applies a profile by running the cut step again on the edit
 * folder. The fixture records the arguments of each run, and control files make the step write
 * nothing or wait. A run takes its level from the cut on disk, and the reload callback follows
 * only when a new readable cut has appeared. Failures are checked through the text shown to the
 * user, and a cancelled run must not change the state when it ends later.
 */
#include "RerunFixture.h"
#include "TestMain.h"

#include "cut/ContentProfileModel.h"
#include "project/EDLWriteGate.h"

#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

// Models start with the screencast-demo profile, which unchangedProfileStillRuns expects to find
// in the arguments. The grade is the one known at construction and may differ from the one on
// disk.
std::unique_ptr<ContentProfileModel>
makeProfileModel(const test::RerunFixture &fixture, ActiveJobRegistry &registry,
                 EngineClient::CutGrade grade = EngineClient::CutGrade::standard())
{
    return std::make_unique<ContentProfileModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                                 grade, EngineClient::ContentProfile::ScreencastDemo, 0.02,
                                                 registry);
}

} // namespace

// There is no init() here: each test that runs the step builds its own RerunFixture, so runs and
// control files are not shared between tests.
class ContentProfileModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The level comes from the cut on disk when the run starts, so an override never reverts a
    // level applied after the model was built.
    void sendsTheLevelTheCutRecordsNow()
    {
        test::RerunFixture fixture;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        // The model below is built with the standard grade, so "aggressive" among the arguments
        // can only have come from this file.
        cut["policy"] = "aggressive";
        cut["audit"]["cut_grade"] = "aggressive";
        QVERIFY(fixture.writeCut(cut));
        ActiveJobRegistry registry;
        auto model = makeProfileModel(fixture, registry, EngineClient::CutGrade::standard());
        model->setSelectedProfile(EngineClient::ContentProfile::TalkingHead);
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->apply());
        // Compares the full list, so an added, missing or reordered argument fails the test. The
        // level appears twice, once as the policy and once as the cut grade.
        QCOMPARE(fixture.lastArguments(),
                 QStringList({fixture.transcriptPath(), u"-o"_s, fixture.edlPath(), u"--policy"_s,
                              u"aggressive"_s, u"--cut-grade"_s, u"aggressive"_s, u"--video"_s,
                              u"/videos/talk.mov"_s, u"--content-profile"_s, u"talking-head"_s}));
        QCOMPARE(model->stateKind(), ContentProfileModel::StateKind::Idle);
        QCOMPARE(reloads, 1);
    }

    // Applying the same profile again is not treated as nothing to do: two calls give two runs.
    void unchangedProfileStillRuns()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeProfileModel(fixture, registry);
        test::await(model->apply());
        test::await(model->apply());
        QCOMPARE(fixture.runs().size(), 2);
        // Looks only at the last two arguments. With a list of 11, as in the test above, mid(9)
        // leaves the option and its value.
        QCOMPARE(fixture.lastArguments().mid(fixture.lastArguments().size() - 2),
                 QStringList({u"--content-profile"_s, u"screencast-demo"_s}));
    }

    // A step that reports success without a new readable cut is a failure, and nothing reloads.
    void successWithoutANewCutFails()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.touch(u"nowrite"_s));
        ActiveJobRegistry registry;
        auto model = makeProfileModel(fixture, registry);
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->apply());
        QCOMPARE(model->stateKind(), ContentProfileModel::StateKind::Failed);
        const auto *refusal = model->state().error()->as<EngineError::AppRefusal>();
        // as() gives a null pointer for an error of another kind, so this check has to come before
        // the text is read.
        QVERIFY(refusal);
        QCOMPARE(refusal->text, u"The new cut could not be loaded. Apply the content profile again."_s);
        QCOMPARE(reloads, 0);
    }

    // A folder claimed by another run stops apply() before the step starts. The gate's text
    // becomes the next step, under the usual headline for a failed profile.
    void heldFolderShowsTheGateText()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeProfileModel(fixture, registry);
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(fixture.editDir(), run);
        test::await(model->apply());
        // Given back before the checks, as a failing one would leave the function with the folder
        // still claimed.
        project::EDLWriteGate::release(fixture.editDir(), run);
        QVERIFY(fixture.runs().isEmpty());
        const auto failure = ContentProfileModel::failure(*model->state().error());
        QCOMPARE(failure.headline, u"The content profile could not be applied."_s);
        QCOMPARE(failure.nextStep, u"Waits until the automatic cut is done."_s);
    }

    void cancelForgetsTheJobAtOnce()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.touch(u"hold"_s));
        ActiveJobRegistry registry;
        auto model = makeProfileModel(fixture, registry);
        bool finished = false;
        // The coroutine outlives this statement, but the lambda object does not. Pointers passed
        // as parameters are copied into the coroutine's frame and stay valid, whereas captures
        // would be gone after the first suspension.
        [](ContentProfileModel *m, bool *done) -> QCoro::Task<> {
            QCoro::Task<> applying = m->apply();
            co_await std::move(applying);
            *done = true;
        }(model.get(), &finished);
        // Waits for the step's sign of life, so that cancel() meets a running job and not one
        // still starting.
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        model->cancel();
        // Unlike ApproveModel, this model drops the job on cancel without waiting for the process
        // to end.
        QVERIFY(!model->hasRunningJob());
        QCOMPARE(model->stateKind(), ContentProfileModel::StateKind::Idle);
        // Only now may the held step go on. Once apply() has returned, the state must still be
        // Idle, which shows that the late result was ignored.
        QVERIFY(fixture.touch(u"release"_s));
        QTRY_VERIFY(finished);
        QCOMPARE(model->stateKind(), ContentProfileModel::StateKind::Idle);
    }

    // By shell convention an exit code above 128 means a signal: 143 is 128 + 15, SIGTERM. Such an
    // exit reads as a stop, with no technical detail, and not as an error of the step.
    void cancellationExitReadsAsStopped()
    {
        const auto failure =
            ContentProfileModel::failure(EngineError::nonZeroExit(u"helpers.cut_decision"_s, 143, QString()));
        QCOMPARE(failure.headline, u"Applying the content profile stopped before it finished."_s);
        QCOMPARE(failure.nextStep, u"Try again."_s);
        QVERIFY(!failure.detail);
    }

    // "auto" and a missing value both start with the screencast-demo profile, but their labels
    // differ, because "auto" is a recorded value and the other means that nothing was detected.
    void initialProfileAndLabel_data()
    {
        QTest::addColumn<QString>("detected");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("profile");
        QTest::addColumn<QString>("label");
        QTest::newRow("talking head")
            << u"talking-head"_s << true << int(EngineClient::ContentProfile::TalkingHead)
            << u"Talking-head detected"_s;
        QTest::newRow("mixed") << u"mixed"_s << true << int(EngineClient::ContentProfile::Mixed)
                               << u"Mixed detected"_s;
        QTest::newRow("auto") << u"auto"_s << true << int(EngineClient::ContentProfile::ScreencastDemo)
                              << u"Profile: auto"_s;
        QTest::newRow("none") << QString() << false << int(EngineClient::ContentProfile::ScreencastDemo)
                              << u"Profile not detected"_s;
    }
    void initialProfileAndLabel()
    {
        QFETCH(QString, detected);
        QFETCH(bool, present);
        QFETCH(int, profile);
        QFETCH(QString, label);
        // present keeps a missing value apart from an empty string, which the detected column
        // alone could not express.
        const std::optional<QString> value = present ? std::optional(detected) : std::nullopt;
        QCOMPARE(int(ContentProfileModel::initialProfile(value)), profile);
        QCOMPARE(ContentProfileModel::label(value), label);
    }
};

LUMVARDE_TEST(ContentProfileModelTest)
#include "ContentProfileModelTest.moc"
