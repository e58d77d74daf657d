/*
 * Checks the tour's overlay in a real window, with the controller driven from C++ and the result
 * read back from the QML items. Each test builds a controller, then a scene whose shell has one
 * import button registered as an anchor, waits for the window to be exposed and starts a tour. The
 * overlay follows the controller's current step and sends clicks and keys back to it. Since layout
 * and fading finish later, positions and visibility are mostly awaited instead of read at once.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "tour/TourController.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QTest>

// Refers to the QML modules' plugins by name, so that a static build links them in and the imports
// in the scene can be resolved.
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_TourPlugin)

using namespace Qt::StringLiterals;
using namespace lumvarde::tour;

namespace {

// A window with one import button at the given place under the tour's overlay.
const QByteArray kShell = R"(
Item {
    id: shell
    width: 1100; height: 720
    required property TourController tour
    property real anchorX: 900
    property real anchorY: 40
    property real anchorW: 150
    property real anchorH: 30
    Rectangle {
        objectName: "importButton"
        x: shell.anchorX; y: shell.anchorY; width: shell.anchorW; height: shell.anchorH
        color: "steelblue"
        Tour.anchor: TourAnchorID.ImportButton
    }
    TourOverlay {
        objectName: "overlay"
        anchors.fill: parent
        tour: shell.tour
    }
}
)";

// Hands the controller to the shell's required tour property as a plain pointer. The tests declare
// the controller before the scene, so the scene is destroyed first and its bindings never outlive
// the controller.
class Scene : public lumvarde::test::ViewScene
{
public:
    explicit Scene(TourController *tour)
        : ViewScene("import QtQuick\nimport Lumvarde.Tour\n", kShell,
                    {{u"tour"_s, QVariant::fromValue(tour)}}, {{1100, 720}, {0, 0}})
    {
    }
};

// Mapped to the scene because an item's own x and y are relative to its parent.
QPointF centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

class TourOverlayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spotlightPlacesRingAndCallout_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QPointF>("centre");
        // TourControllerTest gets 700 for this same rectangle and 350 for the one below. Here both
        // centres lie 8 further out, because the callout is placed against the spotlight with its
        // outset and not against the bare anchor.
        QTest::newRow("beside") << QRectF(900, 40, 150, 30) << QPointF(692, 150);
        QTest::newRow("above") << QRectF(400, 500, 300, 120) << QPointF(550, 342);
    }

    void spotlightPlacesRingAndCallout()
    {
        QFETCH(QRectF, anchor);
        QFETCH(QPointF, centre);
        TourController tour;
        Scene scene(&tour);
        QVERIFY(scene.root());
        scene.root()->setProperty("anchorX", anchor.x());
        scene.root()->setProperty("anchorY", anchor.y());
        scene.root()->setProperty("anchorW", anchor.width());
        scene.root()->setProperty("anchorH", anchor.height());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(!scene.find(u"tourScrim"_s)->isVisible());

        // The tour for an open cut has four spotlights, hence "Step 1 of 4" below; the first of
        // them points at the import button.
        tour.restartMainShellTour(true);
        tour.advance();
        QQuickItem *ring = scene.find(u"tourRing"_s);
        QTRY_VERIFY(ring->isVisible());
        const qreal out = TourPlacement::spotlightOutset;
        QTRY_COMPARE(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())),
                     anchor.adjusted(-out, -out, out, out));
        // The ring's stroke lies clear of the anchor, whose first and last lines it must not touch.
        const qreal stroke = ring->property("border").value<QObject *>()->property("width").toReal();
        // Taking the stroke's width off all four sides leaves the area within the ring's line.
        const QRectF inside = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()))
                                  .adjusted(stroke, stroke, -stroke, -stroke);
        // Shrinking by 4 more asks for a gap of at least 4 pixels between the line and the anchor
        // on every side.
        QVERIFY(inside.adjusted(4, 4, -4, -4).contains(anchor));
        QTRY_COMPARE(centreOf(scene.find(u"tourCallout"_s)), centre);
        QCOMPARE(scene.find(u"tourProgress"_s)->property("text").toString(), u"Step 1 of 4"_s);
        // Waits for full opacity so that the saved picture does not catch the overlay half faded.
        QTRY_COMPARE(scene.find(u"overlay"_s)->opacity(), 1.0); // faded in
        scene.save(u"tour-spotlight-%1.png"_s.arg(QString::fromLatin1(QTest::currentDataTag())));

        // The anchor moves: the ring follows after the layout.
        scene.root()->setProperty("anchorY", anchor.y() + 10);
        QTRY_COMPARE(ring->mapToScene(QPointF()).y(), anchor.y() + 10 - out);
    }

    void missingAnchorCentresTheCallout()
    {
        TourController tour;
        Scene scene(&tour);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // No item in the shell registers PauseMap, so this spotlight has nothing to point at.
        tour.restart({{0, TourStep::Kind::Spotlight, TourAnchorID::PauseMap, u"Suggest cut"_s, u"…"_s}});
        QTRY_VERIFY(scene.find(u"tourCallout"_s)->isVisible());
        QVERIFY(!scene.find(u"tourRing"_s)->isVisible());
        // Without an anchor the callout goes to the middle of the 1100×720 window.
        QCOMPARE(centreOf(scene.find(u"tourCallout"_s)), QPointF(550, 360));
    }

    void scrimClickEndsASpotlightNotACard()
    {
        TourController tour;
        Scene scene(&tour);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        tour.restartMainShellTour(false);
        QTRY_VERIFY(scene.find(u"tourBookend"_s)->isVisible());
        QTRY_COMPARE(scene.find(u"overlay"_s)->opacity(), 1.0);
        scene.save(u"tour-intro.png"_s);
        // This point is on the dim layer near the lower left corner. During the intro such a click
        // must leave the tour where it is.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(20, 700));
        QCOMPARE(tour.stepIndex(), 0);

        tour.advance();
        // The next click at (950, 50) falls within the button, which spans 900 to 1050 across and
        // 40 to 70 down, and still ends the tour.
        QTRY_VERIFY(scene.find(u"tourRing"_s)->isVisible());
        // Inside the hole counts as the dim layer too.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(950, 50));
        QVERIFY(!tour.isActive());
    }

    void keysDriveTheTour()
    {
        TourController tour;
        Scene scene(&tour);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        tour.restartMainShellTour(false);
        // Keys go to the item with active focus, so sending one before the overlay has it would
        // lose the key.
        QTRY_VERIFY(scene.find(u"overlay"_s)->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(tour.stepIndex(), 1);
        // Without an open cut the tour has three steps, so the second Return already reaches the
        // outro and the third one ends it.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(tour.currentStep()->kind, TourStep::Kind::Outro);
        QTRY_VERIFY(scene.find(u"tourOutroDone"_s)->isVisible());
        QTRY_COMPARE(scene.find(u"overlay"_s)->opacity(), 1.0);
        scene.save(u"tour-outro.png"_s);
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QVERIFY(!tour.isActive());

        // Escape is tried on a spotlight, in the middle of the tour, where Return would have moved
        // on instead.
        tour.restartMainShellTour(false);
        tour.advance();
        QTRY_VERIFY(scene.find(u"overlay"_s)->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QVERIFY(!tour.isActive());
    }
};

LUMVARDE_TEST(TourOverlayTest)
#include "TourOverlayTest.moc"
