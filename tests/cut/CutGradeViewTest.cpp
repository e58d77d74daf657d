/*
 * Checks the cut-level controls from the inside out. The number rules of ScrubbableNumber are
 * called as plain functions first, then met again through mouse and keys on the QML field.
 * CutGradeChooser is tested on a real CutGradeModel for its texts, choices and automatic apply,
 * and finally CutGradeView is shown with such a model. Runs use the same fixture child as the
 * model tests, steered by control files, so a test can hold a run open or make it fail. Checks
 * that depend on a child or on the window poll instead of comparing once.
 */
#include "RerunFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "cut/CutGradeChooser.h"
#include "ui/ScrubbableNumber.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace lumvarde::ui;
using namespace Qt::StringLiterals;

namespace {

// Each import needs its own line, including the last, so that the QML snippet can follow.
const QByteArray gradeImports = "import QtQuick\nimport Lumvarde.Ui\nimport Lumvarde.Cut\n";

// Both durations are optional so that a test can leave out either one. The model is declared after
// the fixture and registry and before the chooser or scene that uses it, so it outlives its users
// and is destroyed before what it refers to.
std::unique_ptr<CutGradeModel> makeModel(test::RerunFixture &fixture, ActiveJobRegistry &registry,
                                         std::optional<EngineClient::CutGrade> applied,
                                         std::optional<double> remaining, std::optional<double> source)
{
    return std::make_unique<CutGradeModel>(fixture.client(), fixture.folder(), u"/videos/talk.mov"_s,
                                           std::nullopt, applied, remaining, source, 0.02, registry);
}

} // namespace

class CutGradeViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each text is committed over a current value of 1.0 in the range 0.3 to 3.0 with a step of
    // 0.05. An expected 1.0 therefore means that the text was rejected and the old value kept.
    void committedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("expected");
        QTest::newRow("comma") << u"1,5"_s << 1.5;
        QTest::newRow("spaces and tabs") << u" \t0.7 "_s << 0.7;
        QTest::newRow("above the range") << u"5"_s << 3.0;
        QTest::newRow("below the range") << u"-1"_s << 0.3;
        // 0.33 lies between the grid values 0.30 and 0.35 and is nearer to 0.35.
        QTest::newRow("snapped to the grid") << u"0.33"_s << 0.35;
        // Infinity parses as a number and is clamped like any other value that is too large, while
        // "nan" below is rejected, as it cannot be ordered against a range.
        QTest::newRow("infinity ends at a bound") << u"inf"_s << 3.0;
        QTest::newRow("letters") << u"abc"_s << 1.0;
        QTest::newRow("two points") << u"1.2.3"_s << 1.0;
        QTest::newRow("empty") << QString() << 1.0;
        QTest::newRow("not a number") << u"nan"_s << 1.0;
    }
    void committedText()
    {
        QFETCH(QString, typed);
        QFETCH(double, expected);
        QCOMPARE(ScrubbableNumber::committed(typed, 1.0, 0.3, 3.0, 0.05), expected);
    }

    void valueRuleAndSteps()
    {
        // Drags follow the distance from the drag's start; 2.5 steps round away from zero.
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, 20, 6, 0.3, 3.0, 0.05), 1.15);
        // 15 points at 6 per step are 2.5 steps, taken as 3: 1.0 + 3 * 0.05 = 1.15. The 20 points
        // above are 3.33 steps and give the same 3.
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, 15, 6, 0.3, 3.0, 0.05), 1.15);
        // The mirror case: -2.5 steps become -3, so 1.0 - 0.15 = 0.85. Rounding halves upwards
        // would give -2 and 0.90.
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, -15, 6, 0.3, 3.0, 0.05), 0.85);
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, 0, 6, 0.3, 3.0, 0.05), 1.0);
        // No points per step means one step per point; no step leaves the anchor.
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, 2, 0, 0.3, 3.0, 0.05), 1.1);
        QCOMPARE(ScrubbableNumber::scrubbed(1.0, 40, 6, 0.3, 3.0, 0), 1.0);
        // Without a step only the range applies.
        QCOMPARE(ScrubbableNumber::committed(u"0.333"_s, 1.0, 0.3, 3.0, 0), 0.333);
        // A step beyond either bound stays on the bound, it does not wrap.
        QCOMPARE(ScrubbableNumber::adjusted(3.0, 1, 0.3, 3.0, 0.05), 3.0);
        QCOMPARE(ScrubbableNumber::adjusted(0.3, -1, 0.3, 3.0, 0.05), 0.3);
        QCOMPARE(ScrubbableNumber::displayString(0.3, 2), u"0.30"_s);
        // A negative number of decimals counts as none.
        QCOMPARE(ScrubbableNumber::displayString(1.234, -1), u"1"_s);
        QCOMPARE(ScrubbableNumber::accessibleValue(0.35, 2, u"s"_s), u"0.35 s"_s);
        // Without a label, assistive tools still get a generic name.
        QCOMPARE(ScrubbableNumber::accessibleLabel(QString()), u"Value"_s);
    }

    void fieldScrubsAndTypes()
    {
        test::ViewScene scene(
            gradeImports,
            "ScrubbableNumberField { width: 260; value: 0.8; from: 0.3; to: 3.0; step: 0.05;"
            " label: \"Minimum silence\"; unit: \"s\"; decimals: 2; pointsPerStep: 6 }",
            {}, {{284, 60}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // Key events need an active window, so the test waits for activation and not just for the
        // window to appear.
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QCOMPARE(itemText(scene, u"numberText"_s), u"0.80"_s);
        scene.save(u"scrubbable-number-field.png"_s);

        QQuickItem *zone = scene.find(u"numberZone"_s);
        // Mouse events are sent in window coordinates, so the middle of the number has to be
        // mapped out of the item's own.
        const QPoint start = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
        QTest::mousePress(scene.window(), Qt::LeftButton, {}, start);
        // The last move is 27 points from the press: 27 / 6 = 4.5 steps, rounded to 5, so 0.80 +
        // 0.25 = 1.05. Rounding each 3-point move by itself would add a full step nine times.
        for (int dx = 3; dx <= 27; dx += 3)
            QTest::mouseMove(scene.window(), start + QPoint(dx, 0));
        QCOMPARE(itemText(scene, u"numberText"_s), u"1.05"_s);
        // Back at the starting point the distance is zero, so the value returns exactly to where
        // the drag began.
        QTest::mouseMove(scene.window(), start);
        QCOMPARE(itemText(scene, u"numberText"_s), u"0.80"_s);
        QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, start);
        // The button is released where it was pressed, yet this is no click: the movement in
        // between made it a drag, and a drag must not open the editor.
        QVERIFY(!shown(scene, u"editor"_s));

        // A click opens the editor; Return commits the typed number, clamped to the range.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, start);
        QTRY_VERIFY(shown(scene, u"editor"_s));
        QQuickItem *editor = scene.find(u"editor"_s);
        // The editor opens with the text on display, two decimals included.
        QCOMPARE(editor->property("text").toString(), u"0.80"_s);
        editor->setProperty("text", u"1,5"_s);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!shown(scene, u"editor"_s));
        QCOMPARE(scene.root()->property("value").toDouble(), 1.5);

        // Return also opens the editor. The key arrives only because the number got the focus back
        // when the editor closed.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(shown(scene, u"editor"_s));
        editor->setProperty("text", u"5"_s);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!shown(scene, u"editor"_s));
        QCOMPARE(itemText(scene, u"numberText"_s), u"3.00"_s);

        // The arrow keys step while the number has focus.
        QTest::keyClick(scene.window(), Qt::Key_Down);
        QCOMPARE(itemText(scene, u"numberText"_s), u"2.95"_s);
    }

    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0:00"_s;
        QTest::newRow("half rounds up") << 59.5 << u"1:00"_s;
        QTest::newRow("below an hour") << 3599.4 << u"59:59"_s;
        // Rounding comes before the choice of format: 3599.5 becomes 3600 and is shown with hours.
        // Choosing first would give 60:00 or 59:60.
        QTest::newRow("an hour by rounding") << 3599.5 << u"1:00:00"_s;
        // 3725 = 1 * 3600 + 2 * 60 + 5; minutes and seconds are padded to two digits once hours
        // are shown.
        QTest::newRow("hours") << 3725.0 << u"1:02:05"_s;
        QTest::newRow("minutes unbounded") << 754.4 << u"12:34"_s;
    }
    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(CutGradeChooser::formatDuration(seconds), expected);
    }

    void durationTexts_data()
    {
        QTest::addColumn<std::optional<double>>("remaining");
        QTest::addColumn<std::optional<double>>("source");
        QTest::addColumn<QString>("remainingText");
        QTest::addColumn<QString>("sourceText");
        QTest::newRow("both") << std::optional(754.4) << std::optional(3725.0) << u"12:34"_s
                              << u"of 1:02:05"_s;
        // Without a remaining time the source text is left out as well, even though the source
        // length is known.
        QTest::newRow("no remaining")
            << std::optional<double>() << std::optional(3725.0) << u"--:--"_s << QString();
        // A source length of zero is treated like a missing one, so "of 0:00" does not appear.
        QTest::newRow("source of zero")
            << std::optional(754.4) << std::optional(0.0) << u"12:34"_s << QString();
        QTest::newRow("no source") << std::optional(754.4) << std::optional<double>() << u"12:34"_s
                                   << QString();
    }
    void durationTexts()
    {
        QFETCH(std::optional<double>, remaining);
        QFETCH(std::optional<double>, source);
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry, std::nullopt, remaining, source);
        CutGradeChooser chooser;
        chooser.setModel(model.get());
        // QTEST fetches the expected value from the named column itself, which is why these two
        // columns have no QFETCH.
        QTEST(chooser.remainingText(), "remainingText");
        QTEST(chooser.sourceText(), "sourceText");
    }

    void choicesAndApply()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry, EngineClient::CutGrade::standard(), 20, 30);
        // The custom seconds are set while standard stays selected. They are stored apart from the
        // selection and come into use only when the custom segment is chosen.
        model->setCustomMinSilenceS(0.8);
        model->setCustomBreathingRoomS(0.3);
        CutGradeChooser chooser;
        chooser.setModel(model.get());

        // Standard applied and selected: nothing to apply until another level is chosen.
        QCOMPARE(chooser.choiceIndex(), 1);
        // Shown and enabled are separate answers: the button stays visible while there is nothing
        // to apply and is merely disabled.
        QVERIFY(chooser.applyShown());
        QVERIFY(!chooser.applyEnabled());
        chooser.setChoiceIndex(0);
        QVERIFY(chooser.applyEnabled());
        chooser.setChoiceIndex(1);
        QVERIFY(!chooser.applyEnabled());

        // Custom keeps its seconds across a preset choice and follows its fields.
        chooser.setChoiceIndex(3);
        QVERIFY(chooser.customShown());
        QCOMPARE(model->selectedGrade(), EngineClient::CutGrade::custom(0.8, 0.3));
        chooser.setChoiceIndex(1);
        QVERIFY(!chooser.customShown());
        chooser.setChoiceIndex(3);
        QCOMPARE(model->selectedGrade(), EngineClient::CutGrade::custom(0.8, 0.3));
        // While custom is selected, a changed field goes straight into the selected grade; the
        // other value, 0.3, stays as it was.
        chooser.setCustomMinSilenceS(1.0);
        QCOMPARE(model->selectedGrade(), EngineClient::CutGrade::custom(1.0, 0.3));
        QVERIFY(chooser.applyEnabled());
        QCOMPARE(chooser.blurb(), u"Custom values for minimum silence and breathing pause."_s);
        QCOMPARE(chooser.recommendedText(), u"Gentle: recommended"_s);

        // With automatic apply there is no Apply button.
        chooser.setAutoApply(true);
        QVERIFY(!chooser.applyShown());
    }

    void autoApplyStartsOnASegmentChangeOnly()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry, EngineClient::CutGrade::standard(), 20, 30);
        CutGradeChooser chooser;
        chooser.setModel(model.get());
        chooser.setAutoApply(true);
        // Held before the choice is made, so the run started by the next change stays open long
        // enough to be observed.
        QVERIFY(fixture.touch(u"hold"_s));
        // Choosing the segment that is already shown must not start a run, even with automatic
        // apply on.
        chooser.setChoiceIndex(1); // the shown segment
        QVERIFY(!chooser.running());
        chooser.setChoiceIndex(3);
        QTRY_VERIFY(chooser.running());
        QVERIFY(chooser.running() && !chooser.applyShown());
        QCOMPARE(chooser.runningText(), u"Recomputing cut…"_s);
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        chooser.cancel();
        // The chooser stops showing the run at once, although the held child is still alive.
        QVERIFY(!chooser.running());
        QVERIFY(fixture.touch(u"release"_s));
        // Waits until the child is gone, so that it does not outlive the fixture it works in.
        QTRY_VERIFY(!QFile::exists(fixture.control(u"alive"_s)));
    }

    void chooserView()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = makeModel(fixture, registry, EngineClient::CutGrade::standard(), 754.4, 3725);
        model->setCustomMinSilenceS(0.8);
        model->setCustomBreathingRoomS(0.3);
        // The model goes in as a property of the view. 754.4 s and 3725 s are the durations whose
        // texts are checked below.
        test::ViewScene scene(gradeImports, "CutGradeView { width: 440 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}}, {{464, 520}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(itemText(scene, u"remainingText"_s), u"12:34"_s);
        QCOMPARE(itemText(scene, u"sourceText"_s), u"of 1:02:05"_s);
        QCOMPARE(itemText(scene, u"recommendedText"_s), u"Gentle: recommended"_s);
        QVERIFY(!shown(scene, u"customControls"_s));
        // Standard is both applied and selected, so Apply starts out disabled.
        QVERIFY(!scene.find(u"applyButton"_s)->isEnabled());
        scene.save(u"cut-grade-view.png"_s);

        // Emits the button's signal directly, so the test does not depend on where the segment is
        // laid out. Segment 3 is the custom one.
        QMetaObject::invokeMethod(scene.find(u"segment3"_s), "clicked");
        QTRY_VERIFY(shown(scene, u"customControls"_s));
        QVERIFY(scene.find(u"applyButton"_s)->isEnabled());
        QCOMPARE(itemText(scene, u"blurb"_s), u"Custom values for minimum silence and breathing pause."_s);
        scene.save(u"cut-grade-view-custom.png"_s);

        // A failed run shows the cut-level failure note and keeps Apply.
        QVERIFY(fixture.touch(u"fail"_s));
        QMetaObject::invokeMethod(scene.find(u"applyButton"_s), "clicked");
        // The failure arrives from the child process, so the note appears some time after the
        // click.
        QTRY_VERIFY(shown(scene, u"failureNote"_s));
        QCOMPARE(itemText(scene, u"failureHeadline"_s), u"The cut level could not be applied."_s);
        QVERIFY(shown(scene, u"applyButton"_s));
        scene.save(u"cut-grade-view-failed.png"_s);
    }
};

LUMVARDE_TEST(CutGradeViewTest)
#include "CutGradeViewTest.moc"
