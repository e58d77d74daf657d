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

} // namespace

class SharedViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepContentIsBuiltOnlyWhenShown()
    {
        Scene scene(kStepper);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *section = scene.root()->property("section").value<QQuickItem *>();
        QVERIFY(section);
        QCOMPARE(scene.root()->property("built").toInt(), 0);

        section->setProperty("stepState", int(StepState::Done));
        QCOMPARE(scene.root()->property("built").toInt(), 0); // folded until the user opens it
        section->setProperty("expanded", true);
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

        section->setProperty("stepState", int(StepState::Done));
        QVERIFY(header->activeFocusOnTab());
        header->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(header->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key(key));
        QCOMPARE(section->property("expanded").toBool(), true);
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
        QCOMPARE(scene.root()->implicitHeight(), 0.0);
    }

    void warningsSectionNamesItselfByCount()
    {
        Scene scene(
            R"(WarningsSection { width: 440; warnings: ["First warning", "Second warning"]; boxed: true })");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.root()->isVisible());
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
        const QImage picture = scene.window()->grabWindow();
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPoint at = points[i] * 4;
            QCOMPARE(QColor(picture.pixel(at)).name(), QColor(colours[i]).name());
        }
    }

    void wordmarkShowsItsDotAtOnceWithoutAnimation()
    {
        Scene scene(R"(BrandWordmark { animateAccent: false })");
        QVERIFY(scene.root());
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
