/*
 * Checks where windows are placed: the frame a new one gets, and when a frame has to be brought
 * back onto a screen. Two tests feed rectangles to plain functions from data rows; the last moves
 * a real window and waits for the watcher, so it needs a platform with a primary screen.
 */
#include "TestMain.h"

#include "app/WindowClamp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace lumvarde;

class WindowClampTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newWindowPlacement_data()
    {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QRectF>("expected");
        // Centred as 0 + (1920 - 1100) / 2 = 410 and 25 + (1055 - 720) / 2 = 192.5; halves are not
        // rounded.
        QTest::newRow("centred in the visible area")
            << QRectF(0, 25, 1920, 1055) << QSizeF(1100, 720) << QRectF(410, 192.5, 1100, 720);
        QTest::newRow("no larger than a small display")
            << QRectF(100, 0, 1024, 600) << QSizeF(1100, 720) << QRectF(100, 0, 1024, 600);
        // Each side is limited on its own: the width drops to 900, the height stays and y is (1000
        // - 720) / 2 = 140.
        QTest::newRow("too narrow only")
            << QRectF(0, 0, 900, 1000) << QSizeF(1100, 720) << QRectF(0, 140, 900, 720);
    }

    void newWindowPlacement()
    {
        QFETCH(QRectF, visible);
        QFETCH(QSizeF, content);
        QTEST(app::defaultWindowFrame(visible, content), "expected");
    }

    void frameRule_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QList<QRectF>>("screens");
        QTest::addColumn<QRectF>("expected");
        const QRectF screen(0, 0, 1000, 800);
        // 100x100 window; 30 of its 100 columns on screen.
        QTest::newRow("30 % stays") << QRectF(970, 0, 100, 100) << QList<QRectF>{screen}
                                    << QRectF(970, 0, 100, 100);
        // One column fewer and the frame is centred: (1000 - 100) / 2 = 450, (800 - 100) / 2 =
        // 350.
        QTest::newRow("29 % moves") << QRectF(971, 0, 100, 100) << QList<QRectF>{screen}
                                    << QRectF(450, 350, 100, 100);
        // Shares are not added up: 20 and 20 columns make 40, but neither screen alone has 30.
        QTest::newRow("20 % on each of two screens moves")
            << QRectF(980, 0, 100, 100) << QList<QRectF>{screen, QRectF(1060, 0, 1000, 800)}
            << QRectF(450, 350, 100, 100);
        QTest::newRow("larger than the screen shrinks")
            << QRectF(5000, 5000, 1200, 900) << QList<QRectF>{screen} << QRectF(0, 0, 1000, 800);
        // First in the list, not leftmost: 1000 + (500 - 100) / 2 = 1200.
        QTest::newRow("centred on the first screen")
            << QRectF(-3000, 0, 100, 100) << QList<QRectF>{QRectF(1000, 0, 500, 500), screen}
            << QRectF(1200, 200, 100, 100);
        QTest::newRow("no screens") << QRectF(5000, 5000, 100, 100) << QList<QRectF>{}
                                    << QRectF(5000, 5000, 100, 100);
        QTest::newRow("zero area moves")
            << QRectF(10, 10, 0, 100) << QList<QRectF>{screen} << QRectF(500, 350, 0, 100);
    }

    void frameRule()
    {
        QFETCH(QRectF, frame);
        QFETCH(QList<QRectF>, screens);
        QFETCH(QRectF, expected);
        QCOMPARE(app::clampedWindowFrame(frame, screens), expected);
    }

    void watchedWindowComesBackAfterAMove()
    {
        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        app::WindowPlacementWatcher watcher;
        watcher.attach(&window);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Wholly outside the primary screen, so no visible part can keep it there.
        window.setPosition(available.right() + 500, available.bottom() + 500);
        QTRY_VERIFY(available.contains(window.geometry()));
    }
};

LUMVARDE_TEST(WindowClampTest)
#include "WindowClampTest.moc"
