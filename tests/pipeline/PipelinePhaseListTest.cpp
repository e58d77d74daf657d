/*
 * These tests cover what a list of pipeline steps shows and how its model reports changes. The
 * first part turns one status at a time into its trailing text, its spoken label and its stall
 * warning. The second feeds whole row lists to the model and counts the signals a view would
 * receive.
 */
#include "TestMain.h"

#include "pipeline/PipelinePhaseListModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// Lets a status travel through QTest::addColumn and QFETCH. It has to stand outside any namespace
// and before the first use of the type as a column.
Q_DECLARE_METATYPE(pipeline::PipelinePhaseRow::Status)

namespace {

using Row = pipeline::PipelinePhaseRow;

// Returns the general status type, because a data row must match its column's type exactly. The
// percentage is fixed at 50, as percentageChangesNothingShown proves it does not affect the texts.
Row::Status running(double elapsed, std::optional<double> remaining, std::optional<double> estimate,
                    ProgressActivity activity = ProgressActivity::active())
{
    return Row::Running{50, elapsed, remaining, estimate, activity};
}

// Belongs to a stall of 95 seconds: one minute and 35 seconds, hence 1:35.
const QString stuck95 =
    u"No progress for 1:35: the step may be stuck. Cancel and try again if nothing changes."_s;

} // namespace

class PipelinePhaseListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowTexts_data()
    {
        QTest::addColumn<Row::Status>("status");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("warning");

        QTest::newRow("done") << Row::Status(Row::Done{65}) << u"1:05"_s << u"Transcribe: done in 1:05"_s
                              << QString();
        QTest::newRow("pending") << Row::Status(Row::Pending{}) << u"--:--"_s << u"Transcribe: pending"_s
                                 << QString();
        QTest::newRow("pending with estimate") << Row::Status(Row::Pending{150}) << u"~2:30"_s
                                               << u"Transcribe: pending, about 2:30"_s << QString();
        QTest::newRow("running with remaining")
            << running(65, 150, std::nullopt) << u"1:05 \u00B7 ~2:30 remaining"_s
            << u"Transcribe: running for 1:05, about 2:30 remaining"_s << QString();
        // Below one second the visible text switches to "finishing", while the spoken label still
        // gives the rounded time, 0:00.
        QTest::newRow("under a second left is finishing")
            << running(10, 0.4, std::nullopt) << u"0:10 \u00B7 finishing"_s
            << u"Transcribe: running for 0:10, about 0:00 remaining"_s << QString();
        // The estimate counts as exceeded only once elapsed is greater: 100 of 100 seconds still
        // reads "remaining unknown", 101 names the overrun. The spoken label mentions neither.
        QTest::newRow("at the estimate")
            << running(100, std::nullopt, 100) << u"1:40 \u00B7 remaining unknown"_s
            << u"Transcribe: running for 1:40"_s << QString();
        QTest::newRow("past the estimate")
            << running(101, std::nullopt, 100) << u"1:41 \u00B7 longer than the estimated 1:40"_s
            << u"Transcribe: running for 1:41"_s << QString();
        // 3725 seconds are 3600 + 2 * 60 + 5. From an hour on, the minutes are padded to two
        // digits.
        QTest::newRow("past an hour")
            << running(3725, std::nullopt, std::nullopt) << u"1:02:05 \u00B7 remaining unknown"_s
            << u"Transcribe: running for 1:02:05"_s << QString();
        // A stall leaves the trailing text alone; the warning is returned separately and also
        // appended to the spoken label, so a listener hears it too.
        QTest::newRow("stalled") << running(200, 30, std::nullopt, ProgressActivity::stalled(95))
                                 << u"3:20 \u00B7 ~0:30 remaining"_s
                                 << u"Transcribe: running for 3:20, about 0:30 remaining. "_s + stuck95
                                 << stuck95;
    }

    void rowTexts()
    {
        QFETCH(Row::Status, status);
        QFETCH(QString, warning);
        const Row row{pipeline::PipelineStage::Transcribe, status};
        QTEST(pipeline::PipelinePhaseList::trailingText(status).value_or(QString()), "trailing");
        QTEST(pipeline::PipelinePhaseList::accessibilityLabel(row), "spoken");
        QCOMPARE(pipeline::PipelinePhaseList::stallWarning(status).value_or(QString()), warning);
        // The comparison above treats a missing warning and an empty one alike, so this line
        // checks that no warning really means an empty optional.
        QCOMPARE(pipeline::PipelinePhaseList::stallWarning(status).has_value(), !warning.isEmpty());
    }

    void percentageChangesNothingShown()
    {
        Row::Running a{10, 65, 150, std::nullopt, ProgressActivity::active()};
        Row::Running b = a;
        b.pct = 90;
        QCOMPARE(pipeline::PipelinePhaseList::trailingText(a), pipeline::PipelinePhaseList::trailingText(b));
        QCOMPARE(pipeline::PipelinePhaseList::accessibilityLabel({pipeline::PipelineStage::CutDecision, a}),
                 pipeline::PipelinePhaseList::accessibilityLabel({pipeline::PipelineStage::CutDecision, b}));
    }

    void modelKeepsRowsInPlaceWhileTheirStatusChanges()
    {
        pipeline::PipelinePhaseListModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The first call fills an empty model and is a reset. Later calls with the same stages in
        // the same order must report only changed rows, since a reset makes a view rebuild all its
        // items.
        QList<Row> rows{{pipeline::PipelineStage::Transcribe, Row::Running{}},
                        {pipeline::PipelineStage::CleanTranscript, Row::Pending{}}};
        model.setRows(rows);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 2);

        // Only the first row's status differs, so exactly one dataChanged is expected, starting at
        // row 0, and the reset count stays at 1.
        rows[0].status = Row::Done{12};
        model.setRows(rows);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 0);
        QCOMPARE(model.data(model.index(0), pipeline::PipelinePhaseListModel::StatusRole).toInt(),
                 int(pipeline::PipelinePhaseListModel::Status::Done));
        QCOMPARE(model.data(model.index(0), pipeline::PipelinePhaseListModel::IconNameRole).toString(),
                 u"checkmark.circle.fill"_s);
        QCOMPARE(model.data(model.index(1), pipeline::PipelinePhaseListModel::TrailingTextRole).toString(),
                 u"--:--"_s);

        model.setRows(rows); // the same rows: no redraw
        QCOMPARE(changes.size(), 1);
        model.setRows({});
        QCOMPARE(model.rowCount(), 0);
    }
};

LUMVARDE_TEST(PipelinePhaseListTest)
#include "PipelinePhaseListTest.moc"
