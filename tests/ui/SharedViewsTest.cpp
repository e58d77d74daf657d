/*
 * Checks the shared QML views in a window: the busy wheel, the stepper section, the warnings
 * section, the symbols and the wordmark. A Scene builds the snippet; the test changes a property
 * or sends a key, then reads properties back, or pixels for the symbols. Changes that take effect
 * on a later turn of the event loop are awaited with QTRY macros. The wheel and stepper tests rest
 * on the sizes and nesting in kWheels and kStepper, so those snippets and the test data have to
 * change together.
 */
#include "TestMain.h"
#include "ViewScene.h"
#include "ui/StepState.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using lumvarde::ui::stepper::StepState;

namespace {

// A snippet that imports the shared views, at the window's corner.
class Scene : public lumvarde::test::ViewScene
{
public:
    explicit Scene(const QByteArray &qml)
        : ViewScene("import QtQuick\nimport Lumvarde.Ui\n", qml, {}, {{480, 320}, {0, 0}})
    {
    }
};

// The content counts its own creation in "built". It climbs three parents to reach the Column: the
// item that holds it, the section, then the Column. Another level inside the section would make
// the count miss its target.
const QByteArray kStepper = R"(
Column {
    width: 440
    property int built: 0
    property alias section: section
    StepperSectionView {
        id: section
        width: parent.width
        number: 3
        title: "Pauses"
        stepState: StepState.Upcoming
        content: Component { Rectangle { width: 100; height: 20; Component.onCompleted: parent.parent.parent.built++ } }
    }
}
)";

// Two wheels: one in a scrolling page under a row that can grow, one beside a clipping box.
const QByteArray kWheels = R"(
Item {
    width: 300
    height: 200
    Flickable {
        objectName: "page"
        width: 300
        height: 100
        clip: true
        contentHeight: column.height
        Column {
            id: column
            width: 300
            Rectangle { objectName: "above"; width: 300; height: 50 }
            Spinner { objectName: "wheel" }
            Rectangle { width: 300; height: 400 }
        }
    }
    Item {
        objectName: "box"
        y: 120
        width: 50
        height: 20
        clip: true
        Spinner { objectName: "boxed" }
    }
}
)";

// Whether an endless animation or a repeating timer runs inside `item`: the wheel turning.
bool animating(QObject *item)
{
    // This search covers the objects below the item, at any depth, but not the item itself.
    const QList<QObject *> inside = item->findChildren<QObject *>();
    return std::any_of(inside.begin(), inside.end(), [](QObject *object) {
        if (!object->property("running").toBool())
            return false;
        // An endless animation has a negative loop count. One that runs a set number of times,
        // such as a short fade, does not count as turning.
        if (object->inherits("QQuickAbstractAnimation"))
            return object->property("loops").toInt() < 0;
        // A single-shot timer does not count either. Both classes are matched by name because they
        // belong to Qt's private headers.
        return object->inherits("QQmlTimer") && object->property("repeat").toBool();
    });
}

} // namespace

class SharedViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A busy wheel turns while any part of it can be seen, and stands still when it is scrolled
    // away, pushed out of its page, clipped, past the window's edge, hidden or not running; it
    // turns again when it comes back.
    void aWheelTurnsOnlyWhereItCanBeSeen_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("back");
        QTest::addColumn<QString>("wheel");
        QTest::addColumn<bool>("turning");
        // The wheel starts at 50, under the row above it. At 60 a part of it still shows, at 66
        // none does, so its lower edge lies past 60 and no further than 66. A wheel of another
        // size needs other numbers here.
        QTest::newRow("scrolled a little")
            << u"page"_s << "contentY"_ba << QVariant(60) << QVariant(0) << u"wheel"_s << true;
        QTest::newRow("scrolled past")
            << u"page"_s << "contentY"_ba << QVariant(66) << QVariant(0) << u"wheel"_s << false;
        // The row above grows from 50 to 100, which puts the top of the wheel at the page's lower
        // edge, 100.
        QTest::newRow("pushed down by the row above")
            << u"above"_s << "height"_ba << QVariant(100) << QVariant(50) << u"wheel"_s << false;
        // The page now ends at 50, exactly where the wheel begins: touching the edge is not being
        // seen.
        QTest::newRow("page made shorter")
            << u"page"_s << "height"_ba << QVariant(50) << QVariant(100) << u"wheel"_s << false;
        // The box is 50 wide, so a wheel moved to 50 lies just outside it.
        QTest::newRow("clipped by its box")
            << u"boxed"_s << "x"_ba << QVariant(50) << QVariant(0) << u"boxed"_s << false;
        // The window ends at 40, above the wheel at 50, although the page itself still reaches to
        // 100. The value to go back to is the scene's height of 320.
        QTest::newRow("past the window's edge")
            << u"window"_s << "height"_ba << QVariant(40) << QVariant(320) << u"wheel"_s << false;
        QTest::newRow("hidden") << u"wheel"_s << "visible"_ba << QVariant(false) << QVariant(true)
                                << u"wheel"_s << false;
        QTest::newRow("not running") << u"wheel"_s << "running"_ba << QVariant(false) << QVariant(true)
                                     << u"wheel"_s << false;
    }
    void aWheelTurnsOnlyWhereItCanBeSeen()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, back);
        QFETCH(QString, wheel);
        QFETCH(bool, turning);
        Scene scene(kWheels);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem *spinner = scene.find(wheel);
        QVERIFY(spinner);
        // The wheel has to turn before the change, or a wheel that stands still for another reason
        // would pass the rows that expect a stop.
        QVERIFY(spinner->property("turning").toBool());
        // The window is not an item of the scene, so its name is handled apart. The cast gives
        // both branches a common type.
        QObject *changed =
            target == u"window"_s ? static_cast<QObject *>(scene.window()) : scene.find(target);
        QVERIFY(changed);

        // False for a name that is not a property of the object, so a mistyped row fails here
        // instead of passing unchanged.
        QVERIFY(changed->setProperty(property, value));
        // A column places its rows, and a window takes its size, on their next turn.
        QTRY_COMPARE(spinner->property("turning").toBool(), turning);
        // The wheel's own word is not enough: the animation or timer inside must agree with it,
        // since that is what costs work.
        QCOMPARE(animating(spinner), turning);
        QVERIFY(changed->setProperty(property, back));
        QTRY_VERIFY(spinner->property("turning").toBool());
        QVERIFY(animating(spinner));
    }

    void stepContentIsBuiltOnlyWhenShown()
    {
        Scene scene(kStepper);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *section = scene.root()->property("section").value<QQuickItem *>();
        QVERIFY(section);
        // An upcoming step does not create its content at all; hiding it would still have counted
        // one.
        QCOMPARE(scene.root()->property("built").toInt(), 0);

        section->setProperty("stepState", int(StepState::Done));
        QCOMPARE(scene.root()->property("built").toInt(), 0); // folded until the user opens it
        section->setProperty("expanded", true);
        // Opening the step creates the content, and exactly once.
        QTRY_COMPARE(scene.root()->property("built").toInt(), 1);

        section->setProperty("stepState", int(StepState::Active));
        QCOMPARE(section->property("stateText").toString(), u"current step"_s);
        scene.save(u"stepper-section.png"_s);
    }

    void aDoneStepFoldsFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void aDoneStepFoldsFromTheKeyboard()
    {
        QFETCH(int, key);
        Scene scene(kStepper);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *section = scene.root()->property("section").value<QQuickItem *>();
        QVERIFY(section);
        auto *header = section->findChild<QQuickItem *>(u"stepHeader"_s);
        QVERIFY(header);
        QVERIFY(!header->activeFocusOnTab()); // an upcoming step is not a control

        // Being done turns the header into a control, so that Tab can reach it.
        section->setProperty("stepState", int(StepState::Done));
        QVERIFY(header->activeFocusOnTab());
        // Key events go to the item with active focus, so without this the key clicks below would
        // miss the header.
        header->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(header->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key(key));
        QCOMPARE(section->property("expanded").toBool(), true);
        // Waits for the content before the second key press, so folding is tried on a step that is
        // really open.
        QTRY_COMPARE(scene.root()->property("built").toInt(), 1);
        QTest::keyClick(scene.window(), Qt::Key(key));
        QCOMPARE(section->property("expanded").toBool(), false);
    }

    void emptyWarningsShowNothing()
    {
        Scene scene(
            R"(WarningsSection { warnings: []; headline: "Check"; explanation: "Why"; boxed: true })");
        QVERIFY(scene.root());
        QVERIFY(!scene.root()->isVisible());
        // An empty section also has to report no height, or a parent that sizes itself by it would
        // keep a gap.
        QCOMPARE(scene.root()->implicitHeight(), 0.0);
    }

    void warningsSectionNamesItselfByCount()
    {
        Scene scene(
            R"(WarningsSection { width: 440; warnings: ["First warning", "Second warning"]; boxed: true })");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.root()->isVisible());
        // With two warnings the section has to claim real room, where the empty one reports 0.
        QVERIFY(scene.root()->implicitHeight() > 32);
        scene.save(u"warnings-section.png"_s);
    }

    // A symbol is drawn in its colour on the 24 × 24 grid scaled to its size, the solid one with its
    // mark in white; a name the set does not hold draws nothing.
    void symbolsAreDrawnInTheirColourOrNotAtAll_data()
    {
        QTest::addColumn<QString>("name");
        // Points on the 24 × 24 grid and the colour each must show: red, white or the background.
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QList<QRgb>>("colours");
        const QRgb red = qRgb(255, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        const QRgb black = qRgb(0, 0, 0);
        QTest::newRow("plus") << u"plus"_s << QList<QPoint>{{12, 12}, {12, 6}, {18, 12}, {3, 3}, {20, 20}}
                              << QList<QRgb>{red, red, red, black, black};
        // The first point lies on the white mark, the next two on the red body, the last on the
        // background outside the triangle.
        QTest::newRow("solid triangle")
            << u"exclamationmark.triangle.fill"_s << QList<QPoint>{{12, 11}, {7, 18}, {17, 18}, {3, 3}}
            << QList<QRgb>{white, red, red, black};
        QTest::newRow("unknown") << u"no.such.symbol"_s << QList<QPoint>{{12, 12}, {12, 6}, {7, 18}}
                                 << QList<QRgb>{black, black, black};
    }

    void symbolsAreDrawnInTheirColourOrNotAtAll()
    {
        QFETCH(QString, name);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<QRgb>, colours);
        Scene scene(u"Rectangle { width: 96; height: 96; color: \"black\"; SymbolIcon { name: \"%1\"; "
                    "size: 96; color: \"red\" } }"_s.arg(name)
                        .toUtf8());
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The picture is in device pixels, so the positions below hold for a window with a device
        // pixel ratio of 1.
        const QImage picture = scene.window()->grabWindow();
        for (qsizetype i = 0; i < points.size(); ++i) {
            // The icon is 96 wide for 24 grid units, so one unit is 4 pixels: the point 12, 6 is
            // read at 48, 24. The match is exact, so a point has to lie clear of the smoothed
            // edges.
            const QPoint at = points[i] * 4;
            QCOMPARE(QColor(picture.pixel(at)).name(), QColor(colours[i]).name());
        }
    }

    void wordmarkShowsItsDotAtOnceWithoutAnimation()
    {
        Scene scene(R"(BrandWordmark { animateAccent: false })");
        QVERIFY(scene.root());
        // Read before the window is exposed: the dot has to be there from creation, not after a
        // first frame.
        QCOMPARE(scene.root()->property("accentVisible").toBool(), true);
        auto *dot = scene.root()->findChild<QQuickItem *>(u"accentDot"_s);
        QVERIFY(dot);
        QCOMPARE(dot->opacity(), 1.0);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        scene.save(u"wordmark.png"_s);
    }
};

LUMVARDE_TEST(SharedViewsTest)
#include "SharedViewsTest.moc"
