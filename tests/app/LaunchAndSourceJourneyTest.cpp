#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"

#include "app/SingleInstance.h"
#include "review/SourceStatusModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using lumvarde::test::findShownItem;
using lumvarde::test::isShown;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;
namespace cuts = lumvarde::test::cuts;

// Roads by which a new user meets a video outside the window, walked in the application's own
// root QML: a video named on the command line by a relative path, and a source file that goes
// away and comes back while its project is open.
class LaunchAndSourceJourneyTest : public QObject
{
    Q_OBJECT

    // The project row the sidebar shows for the clip, once the import made it.
    static QQuickItem *projectRow(TestApp &app, QQuickWindow *window)
    {
        const QString id = app.store()->state()->selectedProjectID().text();
        return id.isEmpty() ? nullptr : findShownItem(window, u"library.projectRow."_s + id);
    }

private Q_SLOTS:
    // `lumvarde Talk.mov` typed in the folder that holds it: at the start of the application, and
    // handed to the application that already runs by a later launch, which says from where.
    void aRelativePathOnTheCommandLineImportsAndCuts_data()
    {
        QTest::addColumn<bool>("alreadyRunning");
        QTest::newRow("the launch that starts the application") << false;
        QTest::newRow("a later launch hands it over") << true;
    }

    void aRelativePathOnTheCommandLineImportsAndCuts()
    {
        QFETCH(bool, alreadyRunning);
        // The running application's door is a socket in the private runtime folder: one of this
        // test's own, so that only this test's launch knocks at it.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });

        TestApp::Options options = TestApp::configured();
        options.preflight = lumvarde::test::preflightResult(true);
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        const QString videos = app.path(u"videos"_s);
        QVERIFY(QDir().mkpath(videos));
        const QString clip = lumvarde::test::makeSpeechClip(
            videos, u"Talk.mov"_s,
            {u"Hello and welcome to this short recording."_s, u"Thanks for watching."_s}, {1.2, 0.5});
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(
            app.store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));

        if (alreadyRunning) {
            // What the program does once it runs: it listens, and hands what a later launch
            // brings to the application.
            lumvarde::app::SingleInstance running;
            QVERIFY(running.listen());
            QSignalSpy received(&running, &lumvarde::app::SingleInstance::argumentsReceived);
            connect(&running, &lumvarde::app::SingleInstance::argumentsReceived, app.app.get(),
                    [&app](const QStringList &handed, const QString &directory) {
                        app.app->openArguments(handed, directory);
                    });
            QProcess later;
            later.setWorkingDirectory(videos);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            later.setProcessEnvironment(environment);
            later.start(QStringLiteral(LUMVARDE_BINARY_DIR) + u"/bin/lumvarde"_s, {u"Talk.mov"_s});
            QVERIFY(lumvarde::test::awaitSignal(received));
            QVERIFY(later.waitForFinished(20000));
            QCOMPARE(later.exitCode(), 0);
        } else {
            // What the program does with its own arguments, read against the folder it was
            // started in.
            app.app->openArguments({u"Talk.mov"_s}, videos);
        }

        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = projectRow(app, window)), 20000);
        QVERIFY2(visibleTexts(row).contains(u"Talk"_s), qPrintable(visibleTexts(row).join(u'|')));
        QVERIFY(!isShown(lumvarde::test::findItem(window, u"importBanner"_s)));
        QCOMPARE(app.store()->library()->project(app.store()->state()->selectedProjectID())->state.sourcePath,
                 QFileInfo(clip).canonicalFilePath());
        // The new video is cut as any imported one is.
        QTRY_VERIFY_WITH_TIMEOUT(findShownItem(window, u"autoCutBanner.landed"_s), 120000);
        saveScreenshot(window,
                       alreadyRunning ? u"relative-path-handed-over.png"_s : u"relative-path-at-start.png"_s);
    }

    // The source removed while its project is open: the cockpit (the first thing the review
    // shows) says so within the folder watch's settle, and the bar goes when the file is back.
    void aSourceRemovedWhileOpenIsToldOnTheCockpitUntilItReturns()
    {
        // The watch looks again as soon as the folder changed: the journey waits for what the
        // window shows, not for a clock.
        lumvarde::review::SourceStatusModel::setStandardFolderSettleMs(0);
        const auto restore = qScopeGuard([] {
            lumvarde::review::SourceStatusModel::setStandardFolderSettleMs(
                lumvarde::review::SourceStatusModel::kFolderSettleMs);
        });

        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        app.settings()->autoCut()->setAutoCutOnImport(false);
        const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 4);
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(!id.isEmpty());
        cuts::Json cut = cuts::document(cuts::threeSegments());
        cut["source"]["path"] = "Talk.mov";
        QVERIFY(cuts::write(id + u"/edit.edl.json"_s, cut));
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));

        QTRY_VERIFY(findShownItem(window, u"review.cockpit"_s));
        const auto barShown = [&] {
            QQuickItem *bar = findShownItem(window, u"cockpit.sourceStatusBar"_s);
            return bar && bar->height() > 0 && visibleTexts(bar).contains(u"Source file not found"_s);
        };
        QVERIFY(!barShown());

        const QString aside = app.path(u"aside/Talk.mov"_s);
        QVERIFY(QDir().mkpath(QFileInfo(aside).absolutePath()));
        QVERIFY(QFile::rename(clip, aside));
        QTRY_VERIFY(barShown());
        saveScreenshot(window, u"cockpit-source-removed.png"_s);

        QVERIFY(QFile::rename(aside, clip));
        QTRY_VERIFY(!barShown());
        QVERIFY(findShownItem(window, u"review.cockpit"_s));
    }
};

LUMVARDE_TEST(LaunchAndSourceJourneyTest)
#include "LaunchAndSourceJourneyTest.moc"
