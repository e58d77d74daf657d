/*
 * Checks how ranges to remove are entered, listed and shown. Most tests use a ForceCutEditor
 * without any QML: it holds a pending start and end, turns them into a range in the ForceCutModel,
 * and mirrors the model's ranges as rows of text. The last test loads ForceCutView over such a
 * model and works its buttons. The model has to be set on the editor before ranges are added, and
 * no test here starts a run.
 */
#include "RerunFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "cut/ForceCutEditor.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;

namespace {

const QByteArray forceCutImports = "import QtQuick\nimport Lumvarde.Cut\n";

// The caller owns the model and must keep the registry alive for as long, since it is passed by
// reference.
std::unique_ptr<ForceCutModel> makeForceCut(const test::RerunFixture &fixture, ActiveJobRegistry &registry)
{
    return std::make_unique<ForceCutModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                           EngineClient::CutGrade::standard(), 0.02, registry);
}

} // namespace

class ForceCutViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatTimestamp_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        // Rounding is to the nearest second, so 65.4 becomes 65 and reads 1:05.
        QTest::newRow("minutes") << 65.4 << u"1:05"_s;
        QTest::newRow("hours") << 3725.0 << u"1:02:05"_s;
        QTest::newRow("negative") << -2.0 << u"?:??"_s;
        QTest::newRow("half up") << 0.5 << u"0:01"_s;
        // The seconds are rounded before they are split into minutes: 59.5 becomes 60 and reads
        // 1:00, not 0:60.
        QTest::newRow("to a minute") << 59.5 << u"1:00"_s;
        QTest::newRow("unknown") << std::nan("") << u"?:??"_s;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"?:??"_s;
        // This value is finite, so a check for NaN and infinity alone would let it through, and
        // converting it to an integer would be undefined.
        QTest::newRow("beyond an integer") << 1e300 << u"?:??"_s;
    }
    void formatTimestamp()
    {
        QFETCH(double, seconds);
        QTEST(ForceCutEditor::formatTimestamp(seconds), "expected");
    }

    void pendingRange_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("validation");
        QTest::addColumn<bool>("canAdd");
        // NaN stands for a player time that is not known. As a start it counts as not set: no
        // message appears, and the range cannot be added.
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("equal") << 12.0 << 12.0 << u"End must be after start."_s << false;
        QTest::newRow("reversed") << 20.0 << 12.0 << u"End must be after start."_s << false;
        QTest::newRow("a range") << 12.0 << 20.0 << QString() << true;
        QTest::newRow("player time unknown") << none << 12.0 << QString() << false;
    }
    void pendingRange()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeForceCut(fixture, registry);
        ForceCutEditor editor;
        editor.setModel(model.get());
        editor.setStart(start);
        // With only one end set there is nothing to compare yet, so no message may show.
        QVERIFY(editor.validationText().isEmpty());
        QVERIFY(!editor.canAdd());
        editor.setEnd(end);
        QTEST(editor.validationText(), "validation");
        QFETCH(bool, canAdd);
        QCOMPARE(editor.canAdd(), canAdd);
        // Called even when canAdd() is false, so add() itself has to refuse: the model must still
        // be empty then.
        editor.add();
        QCOMPARE(model->ranges().size(), canAdd ? 1 : 0);
    }

    void addedRangeIsListed()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeForceCut(fixture, registry);
        ForceCutEditor editor;
        editor.setModel(model.get());
        QVERIFY(!editor.canRecompute());
        QCOMPARE(editor.recomputeHint(), u"Please add at least one range first."_s);
        // The end is set before the start on purpose; the order of the two must not matter.
        editor.setEnd(72);
        editor.setStart(65);
        QCOMPARE(editor.startLabel(), u"Start: 1:05"_s);
        // Adding uses up the pending times, so both labels go back to their prompts.
        editor.add();
        QCOMPARE(editor.startLabel(), u"Set start"_s);
        QCOMPARE(editor.endLabel(), u"Set end"_s);
        // The texts come from 65 s and 72 s: 1:05 to 1:12, with a length of 7 s shown as 0:07.
        const QVariantMap row = editor.ranges()->get(0);
        QCOMPARE(row.value(u"times"_s).toString(), u"1:05 – 1:12"_s);
        QCOMPARE(row.value(u"length"_s).toString(), u"(0:07)"_s);
        QCOMPARE(row.value(u"removeName"_s).toString(), u"Remove range 1:05–1:12"_s);
        QCOMPARE(editor.rangesHeading(), u"Ranges to remove (1)"_s);
        QVERIFY(editor.canRecompute());
    }

    // A range added or removed is a row inserted or removed, never a new list: the rows in view
    // stay. Two ranges over the same times are still two rows.
    void rangesAreEditedInPlace()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeForceCut(fixture, registry);
        ForceCutEditor editor;
        editor.setModel(model.get());
        ui::RecordListModel *rows = editor.ranges();
        // The tester follows each change and reports a broken model contract as a test failure.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        // The ranges go straight into the model, so the editor's rows have to follow the model and
        // not just its own add().
        model->addRange(65, 72);
        model->addRange(65, 72);
        model->addRange(100, 110);
        QCOMPARE(inserted.size(), 3);
        // Argument 1 of rowsInserted is the first new row, so each range must land at the end: 0,
        // 1, 2.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(inserted.at(i).at(1).toInt(), i);
        QCOMPARE(rows->rowCount(), 3);

        editor.remove(0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        // The first two ranges have equal times, so only the id shows that the surviving row
        // belongs to the range still in the model.
        QCOMPARE(rows->get(0).value(u"id"_s).toString(),
                 model->ranges().first().id.toString(QUuid::WithoutBraces));
        QCOMPARE(rows->get(1).value(u"times"_s).toString(), u"1:40 – 1:50"_s);
        QVERIFY(reset.isEmpty());
    }

    void forceCutView()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeForceCut(fixture, registry);
        model->addRange(65, 72);
        // The player's position is fixed, so the start and end buttons take the same time and the
        // pending range has no length.
        test::ViewScene scene(
            forceCutImports,
            "ForceCutView { width: 460; player: QtObject { property real position: 12000 } }",
            {{u"model"_s, QVariant::fromValue(model.get())}}, {{484, 440}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QMetaObject::invokeMethod(scene.find(u"startButton"_s), "clicked");
        QMetaObject::invokeMethod(scene.find(u"endButton"_s), "clicked");
        // Only the end of the text is compared, which leaves the view free to put something in
        // front of it.
        QVERIFY(itemText(scene, u"validationText"_s).endsWith(u"End must be after start."_s));
        QVERIFY(scene.find(u"validationText"_s)->isVisible());
        QVERIFY(!scene.find(u"addButton"_s)->isEnabled());
        QCOMPARE(itemText(scene, u"rangeTimes0"_s), u"1:05 – 1:12"_s);
        // The faulty pending range does not block recomputing, because the model already holds a
        // range.
        QVERIFY(scene.find(u"recomputeButton"_s)->isEnabled());
        scene.save(u"force-cut-view.png"_s);

        // Another range joins the list below the first, whose row stays as it was.
        const QPointer<QQuickItem> first = scene.find(u"rangeTimes0"_s);
        model->addRange(100, 110);
        QTRY_COMPARE(itemText(scene, u"rangeTimes1"_s), u"1:40 – 1:50"_s);
        // QPointer turns null when its item is destroyed, so this fails if the row was rebuilt,
        // even at the same address.
        QVERIFY(first && first == scene.find(u"rangeTimes0"_s));
        // The view shows the heading in capitals, while the editor's own text is in normal case.
        QCOMPARE(itemText(scene, u"rangesHeading"_s), u"RANGES TO REMOVE (2)"_s);
    }
};

LUMVARDE_TEST(ForceCutViewTest)
#include "ForceCutViewTest.moc"
