/*
 * Checks that a forced cut counts as done only when the saved cut proves it. Ranges are added to a
 * ForceCutModel, recompute() runs the engine through the fixture, and the cut then on disk is read
 * back for kept or unmarked parts. The fixture's writeCut sets the cut before the run and
 * writeNext the one the run leaves behind, so a test can have the engine report success over a bad
 * result. Each test awaits recompute() to its end before it looks at the state, the reload count
 * or the recorded runs.
 */
#include "RerunFixture.h"
#include "TestMain.h"

#include "cut/ForceCutModel.h"
#include "project/EDLWriteGate.h"
#include "support/EditFolder.h"

#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using Json = nlohmann::json;

namespace {

// Kept 0-65 (or a little further), removed 65-72, kept 72-80.
Json redactedCut(double keptEnd, Json redact)
{
    // Both segments share keptEnd as their border, so moving it past 65 lets the kept part reach
    // into the range under test without leaving a gap.
    Json cut = cuts::document(
        Json::array({cuts::segment(true, 0, keptEnd, {0, 9}), cuts::segment(false, keptEnd, 72, nullptr),
                     cuts::segment(true, 72, 80, {10, 19})}),
        Json::array(), std::move(redact));
    return cut;
}

// The registry is passed by reference, so the caller declares it before the model and keeps it for
// longer.
std::unique_ptr<ForceCutModel> makeForceCutModel(const test::RerunFixture &fixture,
                                                 ActiveJobRegistry &registry)
{
    return std::make_unique<ForceCutModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                           EngineClient::CutGrade::standard(), 0.02, registry);
}

} // namespace

class ForceCutModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readBack_data()
    {
        QTest::addColumn<double>("keptEnd");
        QTest::addColumn<Json>("redact");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("message"); // empty: the proof passes
        QTest::newRow("removed and marked")
            << 65.0 << Json::array({cuts::span(65, 72)}) << 65.0 << 72.0 << QString();
        // Half a microsecond too much is kept and the mark starts as late, and both pass. With the
        // 2 µs rows below, this places the tolerance between 0.5 and 2 µs.
        QTest::newRow("kept within the tolerance")
            << 65.0000005 << Json::array({cuts::span(65.0000005, 72)}) << 65.0 << 72.0 << QString();
        // There is no mark here either, yet the message is about the kept part: that failure is
        // reported ahead of a missing mark.
        QTest::newRow("kept 2 µs into it") << 65.000002 << Json::array() << 65.0 << 72.0
                                           << u"The redaction reported success, but the saved cut still "
                                              u"keeps 1:05–1:12. That part would stay in "
                                              "the video. Apply the redaction again."_s;
        // The two marks leave 2 µs open at 68 s, which is enough for the range to count as
        // unmarked.
        QTest::newRow("marks with a gap")
            << 65.0 << Json::array({cuts::span(65, 68), cuts::span(68.000002, 72)}) << 65.0 << 72.0
            << u"The redaction reported success, but the saved cut does not mark 1:05–1:12 as redacted. If "
               u"that part "
               "were switched back to keep, it would be in the video. Apply the redaction again."_s;
        // The marks meet at 68 s and together cover 65-72, so their order in the file must not
        // matter.
        QTest::newRow("marks out of order")
            << 65.0 << Json::array({cuts::span(68, 72), cuts::span(65, 68)}) << 65.0 << 72.0 << QString();
        // The cut ends at 80 s, so nothing of 90-95 can be kept or needs a mark.
        QTest::newRow("beyond the source end needs no mark")
            << 65.0 << Json::array({cuts::span(65, 72)}) << 90.0 << 95.0 << QString();
    }
    void readBack()
    {
        QFETCH(double, keptEnd);
        QFETCH(Json, redact);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QString, message);
        test::TempDir dir;
        const QString path = dir.filePath(u"edit.edl.json"_s);
        QVERIFY(cuts::write(path, redactedCut(keptEnd, redact)));
        // The proof needs only a folder and a list of ranges, no model or run. The id is
        // arbitrary, since the result is judged by the times.
        const auto failure = ForceCutModel::readBackFailure(support::EditFolder::holding(path),
                                                            {{QUuid::createUuid(), start, end}});
        if (message.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure ? failure->description() : QString()));
        } else {
            QVERIFY(failure);
            // The failure has to be a helper error of the redact step, not just an error with the
            // right words.
            const auto *helper = failure->as<EngineError::Helper>();
            QVERIFY(helper);
            QCOMPARE(helper->step, u"redact"_s);
            QCOMPARE(helper->message, message);
        }
    }

    void recomputeSendsEveryRangeAndProvesTheCut()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.writeCut(redactedCut(65, Json::array())));
        QVERIFY(fixture.writeNext(redactedCut(65, Json::array({cuts::span(65, 72)}))));
        ActiveJobRegistry registry;
        auto model = makeForceCutModel(fixture, registry);
        // A range of no length is refused, so the list stays empty.
        model->addRange(66, 66);
        QVERIFY(model->ranges().isEmpty());
        model->addRange(65, 72);
        // This range lies wholly inside the first one. It is still sent as its own --force-cut
        // pair, in the order of adding, and the single 65-72 mark proves both.
        model->addRange(66.5, 70);
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->recompute());
        QCOMPARE(
            fixture.lastArguments(),
            QStringList({u"apply"_s, u"--edl"_s, fixture.edlPath(), u"--force-cut"_s, u"65.0"_s, u"72.0"_s,
                         u"--force-cut"_s, u"66.5"_s, u"70.0"_s, u"--video"_s, u"/videos/talk.mov"_s}));
        QCOMPARE(model->stateKind(), ForceCutModel::StateKind::Succeeded);
        QCOMPARE(reloads, 1);
        // Success does not clear the list.
        QCOMPARE(model->ranges().size(), 2);
    }

    void successThatKeepsTheRangeFails()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.writeCut(redactedCut(65, Json::array())));
        // The run will succeed but leave a cut that keeps 2 µs of the range, more than the proof
        // allows.
        QVERIFY(fixture.writeNext(redactedCut(65.000002, Json::array())));
        ActiveJobRegistry registry;
        auto model = makeForceCutModel(fixture, registry);
        model->addRange(65, 72);
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->recompute());
        QCOMPARE(model->stateKind(), ForceCutModel::StateKind::Failed);
        QCOMPARE(model->errorText().contains(u"still keeps 1:05–1:12"_s), true);
        // The reload still happens although the proof failed, because the run did replace the cut
        // on disk.
        QCOMPARE(reloads, 1);
        // Editing the ranges clears the old failure and takes the model back to Idle.
        model->addRange(1, 2);
        QCOMPARE(model->stateKind(), ForceCutModel::StateKind::Idle);
    }

    void failedStepReloadsOnlyWhenTheCutChanged()
    {
        test::RerunFixture fixture;
        QVERIFY(fixture.writeCut(redactedCut(65, Json::array())));
        // The run fails and no next cut is set, so the file on disk stays as it was and there is
        // nothing to reload.
        QVERIFY(fixture.touch(u"fail"_s));
        ActiveJobRegistry registry;
        auto model = makeForceCutModel(fixture, registry);
        model->addRange(65, 72);
        int reloads = 0;
        model->setOnReloaded([&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        });
        test::await(model->recompute());
        QCOMPARE(model->stateKind(), ForceCutModel::StateKind::Failed);
        QCOMPARE(reloads, 0);
    }

    void heldFolderRefusesWithoutAProcess()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeForceCutModel(fixture, registry);
        // Without ranges, recompute() does nothing and the model stays Idle.
        test::await(model->recompute());
        QCOMPARE(model->stateKind(), ForceCutModel::StateKind::Idle);
        model->addRange(1, 2);
        const QUuid run = QUuid::createUuid();
        // The folder is claimed under another run's id, so this recompute() has to be turned away
        // by the gate.
        project::EDLWriteGate::claim(fixture.editDir(), run);
        test::await(model->recompute());
        // Released before the checks, because a failing QCOMPARE returns at once and would leave
        // the folder claimed.
        project::EDLWriteGate::release(fixture.editDir(), run);
        QCOMPARE(model->errorText(), u"Waits until the automatic cut is done."_s);
        // Covers both attempts above: neither the empty nor the refused one started a process.
        QVERIFY(fixture.runs().isEmpty());
    }
};

LUMVARDE_TEST(ForceCutModelTest)
#include "ForceCutModelTest.moc"
