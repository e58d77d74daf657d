// The application at rest: how much CPU it uses over a stretch in which nothing on screen changes,
// with the library shown, then a project's review with every step listed, then its pause sheet
// open, each beside a floor measured first in the same run (a minimal Qt Quick window, idle for as
// long). Loads the application's root QML over its own home folder as the application does.
// Prints the CPU (all threads) and the frames drawn in each stretch.
//
//     bench_idle   (LUMVARDE_BENCH_SECONDS: each stretch, default 10; LUMVARDE_BENCH_SETTLE_S: the
//                   rest before each, default 3)

#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"
#include "TwoSilencesReview.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextStream>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::TestApp;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

// The process's CPU time so far, all threads, in ms.
double cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Rest
{
    double cpuMs = 0;
    int frames = 0;
};

// Lets the window settle, then counts the CPU and the frames over `seconds` of rest.
Rest measure(QQuickWindow *window, int seconds)
{
    QTest::qWait(qEnvironmentVariableIntValue("LUMVARDE_BENCH_SETTLE_S") > 0
                     ? qEnvironmentVariableIntValue("LUMVARDE_BENCH_SETTLE_S") * 1000
                     : 3000);
    Rest rest;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&rest] { ++rest.frames; });
    const double before = cpuMs();
    QTest::qWait(seconds * 1000);
    rest.cpuMs = cpuMs() - before;
    QObject::disconnect(counting);
    return rest;
}

QString line(const QString &what, const Rest &rest, const Rest &floor, int seconds)
{
    const double share = rest.cpuMs / (seconds * 10.0);
    return u"%1: %2 ms of CPU over %3 s = %4 % of a core (%5x the floor), %6 frames drawn"_s.arg(what)
        .arg(rest.cpuMs, 0, 'f', 0)
        .arg(seconds)
        .arg(share, 0, 'f', 2)
        .arg(floor.cpuMs > 0 ? rest.cpuMs / floor.cpuMs : 0.0, 0, 'f', 1)
        .arg(rest.frames);
}

} // namespace

class IdleBench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void atRest()
    {
        QTextStream out(stdout);
        const int asked = qEnvironmentVariableIntValue("LUMVARDE_BENCH_SECONDS");
        const int seconds = asked > 0 ? asked : 10;
        out << "platform " << QGuiApplication::platformName() << ", " << seconds << " s a stretch"
            << Qt::endl;

        Rest floor;
        {
            QQmlEngine engine;
            QQuickWindow minimal;
            QQmlComponent component(&engine);
            component.setData(
                "import QtQuick\nRectangle { width: 1100; height: 720; Text { text: \"idle\" } }",
                QUrl::fromLocalFile(u"/floor.qml"_s));
            std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
            QVERIFY(root);
            root->setParentItem(minimal.contentItem());
            minimal.resize(1100, 720);
            minimal.show();
            QVERIFY(QTest::qWaitForWindowExposed(&minimal));
            floor = measure(&minimal, seconds);
        }
        out << line(u"floor, an idle minimal Qt Quick window"_s, floor, floor, seconds) << Qt::endl;

        lumvarde::test::TempDir home;
        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        TestApp app(options);
        app.settings()->autoCut()->setAutoCutOnImport(false);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        out << line(u"the library"_s, measure(window, seconds), floor, seconds) << Qt::endl;

        QVERIFY(!lumvarde::test::openTwoSilencesReview(app, window, home.path()).isEmpty());
        out << line(u"the review, all steps"_s, measure(window, seconds), floor, seconds) << Qt::endl;

        QVERIFY(lumvarde::test::openSheet(window, 2));
        out << line(u"the pause sheet"_s, measure(window, seconds), floor, seconds) << Qt::endl;
    }
};

LUMVARDE_TEST(IdleBench)
#include "IdleBench.moc"
