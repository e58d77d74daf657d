/*
 * Checks how the waiting-pause table becomes a recommended count, a target length and finally an
 * engine run. A test writes marathon_pool.json into the fixture's folder, builds a model over it
 * and awaits load(), which sets the selection; the apply tests then go on to start a trim or have
 * it refused. The arguments and runs that the fixture recorded show what reached the engine. The
 * registry is passed by reference, so it is declared before the model in these tests.
 */
#include "RerunFixture.h"
#include "TestMain.h"

#include "cut/KeepMoreModel.h"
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

// The table's path is fixed here and the file is read at load(), so a test may write, damage or
// remove it after the model exists, as long as it uses the same name.
std::unique_ptr<KeepMoreModel> makeKeepMoreModel(const test::RerunFixture &fixture,
                                                 ActiveJobRegistry &registry)
{
    return std::make_unique<KeepMoreModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                           EngineClient::CutGrade::standard(),
                                           fixture.editDir() + u"/marathon_pool.json"_s, 0.02, registry);
}

// Builds the table from raw JSON text, so pool and remaining must be valid arrays. Position N in
// remaining is the length left after trimming N pauses, and position 0 is the length with none
// trimmed. The extra key "other" shows that unknown keys do not stop decoding.
QByteArray poolJson(double source, const QByteArray &pool, const QByteArray &remaining)
{
    return "{\"source_duration_s\":" + QByteArray::number(source) +
           ",\"min_marathon_s\":4,\"marathon_pool_s\":" + pool + ",\"remaining_s_by_n\":" + remaining +
           ",\"other\":1}";
}

} // namespace

class KeepMoreModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With a source of 100 s the lengths are also percentages. N=3 leaves 83 and is still
    // recommended, so the limit itself counts; N=4 leaves 70 and falls below it.
    void loadRecommendsTheLargestNAboveEightyThreePercent()
    {
        test::RerunFixture fixture;
        QVERIFY(test::writeFile(fixture.editDir() + u"/marathon_pool.json"_s,
                                poolJson(100, "[30,20,10,5]", "[100,90,84,83,70]")));
        ActiveJobRegistry registry;
        auto model = makeKeepMoreModel(fixture, registry);
        test::await(model->load());
        QVERIFY(model->pool());
        QCOMPARE(model->recommendedN(), 3);
        QCOMPARE(model->recommendedKeptPercent(), 83);
        QCOMPARE(model->selectedN(), 3);
        QCOMPARE(model->targetLengthS(), 83.0);
        // Setting the target does not move the count by itself. updateNFromTarget() then takes the
        // largest N that leaves at least 88 s, which is 1 with 90 s, as N=2 would leave 84. The
        // target goes to 90 when updateTargetFromN() is called.
        model->setTargetLengthS(88);
        model->updateNFromTarget();
        QCOMPARE(model->selectedN(), 1);
        model->updateTargetFromN();
        QCOMPARE(model->targetLengthS(), 90.0);
    }

    // The rule under test is the largest N, up to the size of the pool, whose remaining length is
    // at least the target; 0 is the answer when none fits.
    void resolveN_data()
    {
        QTest::addColumn<QByteArray>("pool");
        QTest::addColumn<QByteArray>("remaining");
        QTest::addColumn<double>("target");
        QTest::addColumn<qint64>("n");
        QTest::newRow("equal qualifies")
            << QByteArray("[1,2,3,4]") << QByteArray("[100,90,84,83,70]") << 84.0 << qint64(2);
        // The pool has three pauses but the table stops at N=1. The last length, 90, stands in for
        // N=2 and N=3, so a target of 90 gives 3.
        QTest::newRow("short table repeats its last")
            << QByteArray("[1,2,3]") << QByteArray("[100,90]") << 90.0 << qint64(3);
        QTest::newRow("none qualifies") << QByteArray("[1]") << QByteArray("[50,40]") << 60.0 << qint64(0);
        QTest::newRow("empty pool") << QByteArray("[]") << QByteArray("[50]") << 10.0 << qint64(0);
        // A comparison with NaN is false, so no N qualifies and the result is 0.
        QTest::newRow("not a number") << QByteArray("[1]") << QByteArray("[50,40]") << qQNaN() << qint64(0);
    }
    void resolveN()
    {
        QFETCH(QByteArray, pool);
        QFETCH(QByteArray, remaining);
        QFETCH(double, target);
        QFETCH(qint64, n);
        // Going through decode() means the rows also check that tables of these shapes are
        // accepted, the empty pool and the short one included.
        const auto decoded = KeepMoreModel::decode(poolJson(100, pool, remaining));
        QVERIFY(decoded.pool);
        QCOMPARE(KeepMoreModel::resolveN(target, *decoded.pool), n);
    }

    // A failed load drops the pool but leaves the selected and recommended counts at 3 from the
    // good load before it.
    void damagedPoolFailsAndKeepsTheSelection()
    {
        test::RerunFixture fixture;
        const QString path = fixture.editDir() + u"/marathon_pool.json"_s;
        QVERIFY(test::writeFile(path, poolJson(100, "[30,20,10,5]", "[100,90,84,83,70]")));
        ActiveJobRegistry registry;
        auto model = makeKeepMoreModel(fixture, registry);
        test::await(model->load());
        QVERIFY(test::writeFile(path, "{\"source_duration_s\":100}"));
        test::await(model->load());
        QVERIFY(!model->pool());
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Failed);
        const auto *refusal = model->state().error()->as<EngineError::AppRefusal>();
        QVERIFY(refusal);
        QCOMPARE(refusal->text,
                 u"The waiting-pause data could not be loaded. Apply the trim again to write it anew."_s);
        // The text is a fixed line for the user; the particulars of the decoding failure go in the
        // detail, which must not be empty.
        QVERIFY(refusal->detail && !refusal->detail->isEmpty());
        QCOMPARE(model->selectedN(), 3);
        QCOMPARE(model->recommendedN(), 3);

        // A missing file is not an error: the same model goes from Failed back to Idle.
        QFile::remove(path);
        test::await(model->load());
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Idle);
    }

    // The level sent is the one the cut records when the run starts.
    void applySendsTheTrimWithTheCurrentLevel()
    {
        test::RerunFixture fixture;
        cuts::Json cut = cuts::document(cuts::threeSegments());
        // The model was built with the standard level while the cut on disk says gentle. Finding
        // gentle in the arguments shows that the level was taken from the cut.
        cut["audit"]["cut_grade"] = "gentle";
        QVERIFY(fixture.writeCut(cut));
        QVERIFY(test::writeFile(fixture.editDir() + u"/marathon_pool.json"_s, poolJson(100, "[]", "[100]")));
        ActiveJobRegistry registry;
        auto model = makeKeepMoreModel(fixture, registry);
        test::await(model->load());
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->apply());
        // Compares the whole list in order, so a new or moved engine argument has to be entered
        // here too. The closing 0 is the selected count, since the pool is empty.
        QCOMPARE(
            fixture.lastArguments(),
            QStringList({fixture.transcriptPath(), u"-o"_s, fixture.edlPath(), u"--policy"_s, u"standard"_s,
                         u"--min-silence"_s, u"1.3"_s, u"--breathing-room"_s, u"0.45"_s, u"--cut-grade"_s,
                         u"gentle"_s, u"--video"_s, u"/videos/talk.mov"_s, u"--content-profile"_s,
                         u"screencast-demo"_s, u"--keep-demo-trim-marathons"_s, u"0"_s}));
        QVERIFY(model->hasApplied());
        QCOMPARE(reloads, 1);
    }

    // An apply that brings no new cut ends as Failed and must not be reported as applied.
    void applyWithoutANewCutFails()
    {
        test::RerunFixture fixture;
        QVERIFY(test::writeFile(fixture.editDir() + u"/marathon_pool.json"_s, poolJson(100, "[]", "[100]")));
        QVERIFY(fixture.touch(u"nowrite"_s));
        ActiveJobRegistry registry;
        auto model = makeKeepMoreModel(fixture, registry);
        test::await(model->load());
        test::await(model->apply());
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Failed);
        QVERIFY(!model->hasApplied());
    }

    // Covers two refusals. Without a pool apply() leaves the model Idle; with the folder claimed
    // by another run it leaves a message. The closing check that no run was recorded covers both.
    void applyWithoutPoolOrWithHeldFolderStartsNothing()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeKeepMoreModel(fixture, registry);
        test::await(model->apply());
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Idle);
        QVERIFY(test::writeFile(fixture.editDir() + u"/marathon_pool.json"_s, poolJson(100, "[]", "[100]")));
        test::await(model->load());
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(fixture.editDir(), run);
        test::await(model->apply());
        // Released before the checks, because a failing QCOMPARE leaves the function at once and
        // would leave the claim in place.
        project::EDLWriteGate::release(fixture.editDir(), run);
        QCOMPARE(model->errorText(), u"Waits until the automatic cut is done."_s);
        QVERIFY(fixture.runs().isEmpty());
    }
};

LUMVARDE_TEST(KeepMoreModelTest)
#include "KeepMoreModelTest.moc"
