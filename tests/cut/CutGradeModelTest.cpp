/*
 * Drives CutGradeModel against the re-run fixture's child process and checks what it sends, the
 * state it ends in and the values it keeps. A test prepares the fixture, builds the model and
 * calls apply(), then reads the outcome from two sides: the arguments and starts the fixture
 * recorded, and the model's state, grade and durations. Control files such as "hold" or "fail"
 * shape the run and must exist before apply(); "release" comes later and lets a held child end.
 * Tests that act during a run start apply() in a detached coroutine and poll, since awaiting it
 * would block them until the run is over.
 */
#include "RerunFixture.h"
#include "TestMain.h"

#include "cut/CutGradeModel.h"
#include "project/EDLWriteGate.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

// With "initial" left empty no grade counts as applied, so even the default selection is a change
// that starts a run. 20.0 and 30.0 are the remaining and source seconds; the tests of an
// unloadable cut and of a cancelled run expect to find 20.0 untouched. Every test declares the
// fixture and registry before the model, so both are destroyed after it.
std::unique_ptr<CutGradeModel> makeModel(const test::RerunFixture &fixture, ActiveJobRegistry &registry,
                                         std::optional<EngineClient::CutGrade> initial = std::nullopt)
{
    return std::make_unique<CutGradeModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                           std::nullopt, initial, 20.0, 30.0, 0.02, registry);
}

} // namespace

// Private slots are the tests. Qt Test calls a slot ending in _data first and then runs the slot
// of the same name once per row.
class CutGradeModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardLevelSendsTheExactArguments()
    {
        test::RerunFixture fixture;
        // The new cut keeps 0-12 s and 20-30 s, 12 + 10 = 22 s in all. The model starts with 20.0,
        // so the 22.0 checked below shows that this cut was loaded.
        cuts::Json next = cuts::document(
            cuts::Json::array({cuts::segment(true, 0, 12, {0, 9}), cuts::segment(false, 12, 20, nullptr),
                               cuts::segment(true, 20, 30, {10, 19})}));
        QVERIFY(fixture.writeNext(next));
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        int reloads = 0;
        // The co_return makes the lambda a coroutine; without it the function would have to build
        // a Task itself.
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->apply());
        // Compares the whole list, so an added, missing or reordered argument fails too. No level
        // was selected here: standard is the model's default selection.
        QCOMPARE(fixture.lastArguments(),
                 QStringList({fixture.transcriptPath(), u"-o"_s, fixture.edlPath(), u"--policy"_s,
                              u"standard"_s, u"--min-silence"_s, u"1.2"_s, u"--breathing-room"_s, u"0.4"_s,
                              u"--cut-grade"_s, u"standard"_s, u"--video"_s, u"/videos/talk.mov"_s,
                              u"--content-profile"_s, u"auto"_s}));
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Idle);
        QCOMPARE(model->appliedGrade(), EngineClient::CutGrade::standard());
        QCOMPARE(model->remainingDuration(), 22.0);
        QCOMPARE(model->sourceDuration(), 30.0);
        QVERIFY(!model->hasUnappliedChange());
        // Polls, so the check does not depend on the callback having run by the time apply()
        // finishes.
        QTRY_COMPARE(reloads, 1);
        QVERIFY(registry.models().contains(model.get()));
    }

    // The content profile the current cut records is sent again, so changing the level never
    // silently reverts a profile the user applied.
    void levelKeepsTheProfileTheCutRecords_data()
    {
        QTest::addColumn<QString>("recorded");
        // 0 selects gentle, any other number aggressive.
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("talking head")
            << u"talking-head"_s << 0 << QStringList{u"--content-profile"_s, u"talking-head"_s};
        // A recorded profile that is not known is not passed on; "auto" takes its place.
        QTest::newRow("unknown") << u"weird"_s << 0 << QStringList{u"--content-profile"_s, u"auto"_s};
        // Here the arguments end with the video path, so no profile option follows it.
        QTest::newRow("aggressive sends none")
            << u"mixed"_s << 1 << QStringList{u"--video"_s, u"/videos/talk.mov"_s};
    }
    void levelKeepsTheProfileTheCutRecords()
    {
        QFETCH(QString, recorded);
        QFETCH(int, level);
        QFETCH(QStringList, tail);
        test::RerunFixture fixture;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        // The profile has to be in the cut on disk before apply() runs, as that is where the model
        // finds it.
        cut["audit"]["content_profile"] = recorded.toStdString();
        QVERIFY(fixture.writeCut(cut));
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        model->setSelectedGrade(level == 0 ? EngineClient::CutGrade::gentle()
                                           : EngineClient::CutGrade::aggressive());
        test::await(model->apply());
        const QStringList arguments = fixture.lastArguments();
        QCOMPARE(arguments.mid(arguments.size() - 2), tail);
    }

    void customLevelSendsItsSecondsShort()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        // The second value is written 0.50 to show that the argument drops the trailing zero and
        // reads "0.5", while 1.25 keeps both decimals.
        model->setSelectedGrade(EngineClient::CutGrade::custom(1.25, 0.50));
        test::await(model->apply());
        const QStringList arguments = fixture.lastArguments();
        // Skips the transcript path, "-o" and the cut path at indexes 0 to 2 and takes the four
        // option pairs at 3 to 10. The policy stays "standard" although the grade is "custom".
        QCOMPARE(arguments.mid(3, 8),
                 QStringList({u"--policy"_s, u"standard"_s, u"--min-silence"_s, u"1.25"_s,
                              u"--breathing-room"_s, u"0.5"_s, u"--cut-grade"_s, u"custom"_s}));
    }

    // The first test makes the same call with no grade applied and gets a run. Here the selected
    // grade equals the applied one, so apply() returns without starting a child and without an
    // error.
    void appliedLevelWhileIdleDoesNothing()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry, EngineClient::CutGrade::standard());
        test::await(model->apply());
        QVERIFY(fixture.runs().isEmpty());
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Idle);
    }

    void heldEditFolderRefusesWithoutAProcess()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(fixture.editDir(), run);
        test::await(model->apply());
        // Released before the first check, because a failing QCOMPARE leaves the function at once
        // and would skip the release. The id must be the one that made the claim.
        project::EDLWriteGate::release(fixture.editDir(), run);
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Failed);
        // as() gives null for an error of another kind, so the pointer is verified before it is
        // used.
        const auto *refusal = model->state().error()->as<EngineError::AppRefusal>();
        QVERIFY(refusal);
        QCOMPARE(refusal->step, u"cut_decision"_s);
        QCOMPARE(refusal->text, u"Waits until the automatic cut is done."_s);
        QVERIFY(fixture.runs().isEmpty());
        QVERIFY(!model->appliedGrade());
    }

    void cutThatDoesNotLoadKeepsTheOldValues_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("unchanged file") << false;
        QTest::newRow("invalid cut") << true;
    }
    // In both rows the engine run itself does not fail; what goes wrong is loading its result. The
    // model then reports a refusal and keeps the grade and duration of the old cut.
    void cutThatDoesNotLoadKeepsTheOldValues()
    {
        QFETCH(bool, written);
        test::RerunFixture fixture;
        if (written) {
            cuts::Json broken = cuts::document(cuts::threeSegments());
            broken["segments"][1]["start_s"] = 25.0; // overlaps its neighbours
            QVERIFY(fixture.writeNext(broken));
        } else {
            QVERIFY(fixture.touch(u"nowrite"_s));
        }
        ActiveJobRegistry registry;
        // Applied and selected grades differ from the start, so hasUnappliedChange() must still be
        // true after the failure: the user can apply again.
        auto model = makeModel(fixture, registry, EngineClient::CutGrade::gentle());
        model->setSelectedGrade(EngineClient::CutGrade::standard());
        test::await(model->apply());
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Failed);
        const auto *refusal = model->state().error()->as<EngineError::AppRefusal>();
        QVERIFY(refusal);
        QCOMPARE(refusal->text, u"The new cut could not be loaded. Apply the cut level again."_s);
        QVERIFY(refusal->detail && !refusal->detail->isEmpty());
        QCOMPARE(model->appliedGrade(), EngineClient::CutGrade::gentle());
        QCOMPARE(model->remainingDuration(), 20.0);
        QVERIFY(model->hasUnappliedChange());
    }

    void engineFailureIsTheFailedState()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.touch(u"fail"_s));
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        test::await(model->apply());
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Failed);
        // An engine failure also ends in Failed but carries a different kind of error, which sets
        // it apart from the model's own refusals.
        QVERIFY(!model->state().error()->as<EngineError::AppRefusal>());
        QVERIFY(!model->appliedGrade());
    }

    void cancelShowsIdleAndWaitsForTheChild()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.touch(u"hold"_s));
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        bool finished = false;
        // The lambda captures nothing and takes pointers instead: parameters are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        [](CutGradeModel *m, bool *done) -> QCoro::Task<> {
            QCoro::Task<> applying = m->apply();
            co_await std::move(applying);
            *done = true;
        }(model.get(), &finished);
        // Waits for the child's own sign of life, so that cancel() meets a running process and not
        // one still being started.
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        QVERIFY(model->hasRunningJob());
        model->cancel();
        // From here two answers differ on purpose: the visible state is Idle at once, while
        // hasRunningJob() and the registry still count the child until it has exited.
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Idle);
        QVERIFY(!model->isRunning());
        QVERIFY(model->hasRunningJob());
        QVERIFY(registry.hasActiveJobs());
        QVERIFY(fixture.touch(u"release"_s));
        QTRY_VERIFY(finished);
        QTRY_VERIFY(!model->hasRunningJob());
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Idle);
        QVERIFY(!model->appliedGrade());
        QCOMPARE(model->remainingDuration(), 20.0);
    }

    // A new run after a cancel starts its child only once the cancelled child has exited, so two
    // children never write the cut at once.
    void newRunWaitsForTheCancelledChild()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.touch(u"hold"_s));
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        [](CutGradeModel *m) -> QCoro::Task<> {
            QCoro::Task<> applying = m->apply();
            co_await std::move(applying);
        }(model.get());
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        model->cancel();
        model->setSelectedGrade(EngineClient::CutGrade::gentle());
        bool finished = false;
        [](CutGradeModel *m, bool *done) -> QCoro::Task<> {
            QCoro::Task<> applying = m->apply();
            co_await std::move(applying);
            *done = true;
        }(model.get(), &finished);
        // The second run shows as Running as soon as apply() is called, although its child has not
        // started yet.
        QCOMPARE(model->stateKind(), CutGradeModel::StateKind::Running);
        // Either outcome ends the wait. If a second child started too early, the next line fails
        // with the list of starts instead of this one running into its timeout.
        QTRY_VERIFY(model->isWaitingForStoppedJob() || fixture.runs().size() > 1);
        QCOMPARE(fixture.runs(), QStringList{u"start"_s});
        QVERIFY(fixture.touch(u"release"_s));
        QTRY_VERIFY(finished);
        QCOMPARE(fixture.runs(), QStringList({u"start"_s, u"start"_s}));
        QCOMPARE(model->appliedGrade(), EngineClient::CutGrade::gentle());
    }

    void selectionChangedDuringARunDoesNotChangeIt()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry);
        bool finished = false;
        [](CutGradeModel *m, bool *done) -> QCoro::Task<> {
            QCoro::Task<> applying = m->apply();
            co_await std::move(applying);
            *done = true;
        }(model.get(), &finished);
        // apply() has already taken its grade when this line runs, so the new selection only
        // counts as an unapplied change afterwards.
        model->setSelectedGrade(EngineClient::CutGrade::aggressive());
        QTRY_VERIFY(finished);
        // Index 4 is the value that follows "--policy" at index 3.
        QCOMPARE(fixture.lastArguments().at(4), u"standard"_s);
        QCOMPARE(model->appliedGrade(), EngineClient::CutGrade::standard());
        QVERIFY(model->hasUnappliedChange());
    }
};

LUMVARDE_TEST(CutGradeModelTest)
#include "CutGradeModelTest.moc"
