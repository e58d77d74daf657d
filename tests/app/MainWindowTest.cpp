#include "TestMain.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Lumvarde_AppPlugin)

using namespace Qt::StringLiterals;

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTitledAtItsDefaultSizeAndKeepsItsFloor()
    {
        QQmlApplicationEngine engine;
        engine.load(QUrl(u"qrc:/qt/qml/Lumvarde/App/Main.qml"_s));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), u"Lumvarde"_s);
        QCOMPARE(window->size(), QSize(1100, 720));
        QCOMPARE(window->minimumSize(), QSize(880, 560));

        const QString shots = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(window->grabWindow().save(shots + u"/main-window.png"_s));
        }

        window->setWidth(600);
        window->setHeight(400);
        QTRY_COMPARE(window->width(), 880);
        QTRY_COMPARE(window->height(), 560);
    }
};

LUMVARDE_TEST(MainWindowTest)
#include "MainWindowTest.moc"
