#include "AppTestSupport.h"
#include "HeldToolResources.h"
#include "TestMain.h"

#include "app/AppDelegate.h"
#include "autocut/AutoCutQueue.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::findObject;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::tap;
using lumvarde::test::TestApp;

// Quitting while an automatic run is at its last steps, and the next start: the question names
// what the next start does with the video, the row and the review say which steps were done and
// which were stopped, and one press finishes them.
class StoppedRunJourneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quittingDuringTheMusicBedLeavesTheStepsToFinish()
    {
        // The engine's ffmpeg holds the music bed's mix (the one run that generates a chord bed).
        lumvarde::test::HeldToolResources resources("*aevalsrc*");
        const lumvarde::test::TempDir home;
        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        options.preflight = lumvarde::test::preflightResult(true);
        options.quitAsksTheRegistry = true;
        auto app = std::make_unique<TestApp>(options);
        app->settings()->autoCut()->setAutoCutAutoApprove(true);
        app->settings()->publishing()->setAutoExportMusicBed(true);
        app->settings()->publishing()->setAutoExportTranslateEnglish(false);
        QQuickWindow *window = app->showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        const QString spoken = lumvarde::test::makeSpeechClip(
            home.path(), u"spoken.mov"_s,
            {u"Hello and welcome to this short recording."_s, u"Thanks for watching."_s}, {1.2, 0.5});
        QVERIFY(!spoken.isEmpty());
        // Sound padded to the picture's length, so the render publishes its MP4.
        const QString clip = home.filePath(u"Talk.mov"_s);
        QCOMPARE(
            lumvarde::test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s,
                                                  spoken, u"-c:v"_s, u"copy"_s, u"-af"_s, u"apad"_s,
                                                  u"-c:a"_s, u"aac"_s, u"-shortest"_s, u"file:"_s + clip}),
            0);
        lumvarde::test::await(
            app->store()->readiness()->refresh(lumvarde::readiness::ReadinessModel::Trigger::retry));
        lumvarde::test::await(app->store()->importForCutting({clip}));
        const QString id = app->store()->state()->selectedProjectID().text();
        QVERIFY(!id.isEmpty());

        // The run has rendered and mixes the music bed: the user quits.
        QTRY_VERIFY_WITH_TIMEOUT(resources.held(), 240000);
        QVERIFY(QFileInfo(id + u"/render.mp4"_s).size() > 0);
        app->app->delegate()->requestQuit();
        QObject *dialog = findObject(window, u"quitQuestion"_s);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The video keeps its cut: it is not promised a transcription after the next start.
        const QString asked = findItem(window, u"quitQuestionText"_s)->property("text").toString();
        QVERIFY2(asked.contains(u"keep their cut, and their automatic run stops:\nTalk\n"_s),
                 qPrintable(asked));
        QVERIFY2(!asked.contains(u"wait to be transcribed"_s), qPrintable(asked));
        saveScreenshot(window, u"quit-question-last-steps.png"_s);
        click(findItem(window, u"cancelAndQuit"_s));
        QTRY_COMPARE(app->terminated, 1);
        QTRY_VERIFY(!app->registry.hasActiveJobs());
        app.reset();
        resources.release();
        // Only the plain render is there.
        QVERIFY(!QFileInfo::exists(id + u"/final.srt"_s));
        QVERIFY(!QFileInfo::exists(id + u"/render.dry.mp4"_s));

        TestApp::Options restart = TestApp::configured();
        restart.home = home.path();
        restart.preflight = lumvarde::test::preflightResult(true);
        TestApp again(restart);
        window = again.showMainWindow();
        QVERIFY(window);
        window->resize(1100, 720);
        QQuickItem *status = nullptr;
        QTRY_VERIFY((status = findShownItem(window, u"library.status."_s + id)));
        QTRY_COMPARE(status->property("text").toString(),
                     u"stopped when you quit: music bed and captions to do"_s);
        saveScreenshot(window, u"stopped-run-row.png"_s);

        tap(findShownItem(window, u"library.projectRow."_s + id));
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findShownItem(window, u"cockpit.stoppedExport"_s)));
        const QString said = findItem(note, u"stoppedExportText"_s)->property("text").toString();
        QVERIFY2(said.startsWith(u"The export was stopped when you quit Lumvarde ("_s) &&
                     said.endsWith(
                         u"Done: the MP4. Stopped before it was made: the music bed and the captions."_s),
                 qPrintable(said));
        // The review does not take the plain render for the finished export.
        QQuickItem *counter = findShownItem(window, u"cockpit.stepCounter"_s);
        QVERIFY(counter);
        QTRY_VERIFY2(counter->property("text").toString().contains(u"6 of 8"_s),
                     qPrintable(counter->property("text").toString()));
        saveScreenshot(window, u"stopped-run-cockpit.png"_s);

        press(findItem(note, u"exportAgain"_s));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(id + u"/final.srt"_s).size() > 0, 240000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(id + u"/render.dry.mp4"_s).size() > 0, 240000);
        QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), u"rendered"_s, 240000);
        QVERIFY(!lumvarde::test::readFile(id + u"/project.app.json"_s).contains("stoppedExport"));
    }
};

LUMVARDE_TEST(StoppedRunJourneyTest)
#include "StoppedRunJourneyTest.moc"
