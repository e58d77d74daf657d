#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"

#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "support/EditFolder.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

using namespace Qt::StringLiterals;
using lumvarde::test::findItem;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;
namespace cuts = lumvarde::test::cuts;

namespace {

// youtube.md as the engine writes it when no assistant answered: its placeholders in every field.
constexpr const char *kPlaceholderCopy = "TITLE\n[BRAIN ENDPOINT NEEDED: title]\n\n"
                                         "DESCRIPTION\n[BRAIN ENDPOINT NEEDED: description]\n\n"
                                         "TAGS\n[BRAIN ENDPOINT NEEDED: tags]\n";

// A loopback port nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// The local assistant is chosen and nothing answers at its address (as after "Continue without
// AI"): the features that need an assistant say so before the user starts them, and the copy the
// engine wrote without one fills no field with its placeholder.
class NoAssistantJourneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void featuresThatNeedAnAssistantSayNoneAnswers()
    {
        const quint16 port = closedPort();
        QVERIFY(port > 0);
        lumvarde::test::TempDir home;
        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        TestApp app(options);
        app.settings()->assistant()->setBrainProvider(u"local"_s);
        app.settings()->assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:%1/v1"_s.arg(port));
        app.settings()->autoCut()->setAutoCutOnImport(false);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1400, 1000);

        const QString clip = lumvarde::test::makeTestClip(home.path(), u"Talk.mov"_s, 3);
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(!id.isEmpty());
        const lumvarde::support::EditFolder folder(id);
        auto cut = cuts::document(
            cuts::Json::array({cuts::segment(true, 0, 1, {0, 0}), cuts::segment(false, 1, 2, nullptr),
                               cuts::segment(true, 2, 3, {1, 1})}));
        cut["source"]["path"] = "Talk.mov";
        cut["audit"]["cut_grade"] = "standard";
        QVERIFY(cuts::write(folder.cut(), cut));
        QVERIFY(
            lumvarde::test::writeFile(folder.file(lumvarde::support::EditFile::youtubeMd), kPlaceholderCopy));
        QVERIFY(lumvarde::test::writeFile(folder.cleanTranscript(),
                                          R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                                                        {"word": "again", "start": 2.2, "end": 2.8}]})"));
        // Approved as after the approval step, so the export step is open.
        const lumvarde::execution::EngineClient engine(
            std::make_shared<lumvarde::execution::ProcessRunner>(
                u"uv"_s, 3, 2, lumvarde::execution::PathResolver::standard({})),
            QString());
        const std::shared_ptr<lumvarde::execution::Job> approving =
            engine.approve(folder.cut(), u"ann"_s, folder.path(), clip);
        QCOMPARE(lumvarde::test::await(approving->awaitTerminal(0.02)).kind(),
                 lumvarde::execution::Job::StateKind::Succeeded);
        // Exported after the approval, with the copy the engine wrote then.
        using lumvarde::support::EditFile;
        QVERIFY(QFile::copy(clip, folder.file(EditFile::render)));
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto &[file, at] :
             {std::pair{EditFile::cut, now.addSecs(-60)}, std::pair{EditFile::render, now.addSecs(-30)},
              std::pair{EditFile::youtubeMd, now.addSecs(-20)}}) {
            QFile written(folder.file(file));
            QVERIFY(written.open(QIODevice::ReadWrite) &&
                    written.setFileTime(at, QFileDevice::FileModificationTime));
        }
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));

        // The export step, before anything is exported: English subtitles need an assistant, and
        // the step says that none answers and what to do.
        QQuickItem *all = nullptr;
        QTRY_VERIFY((all = findShownItem(window, u"cockpit.allSteps"_s)));
        press(all);
        QVERIFY(lumvarde::test::openSheet(window, 5));
        QQuickItem *reason = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reason = findShownItem(window, u"translateUnavailableText"_s)), 60000);
        const QString said = reason->property("text").toString();
        QVERIFY2(said.startsWith(u"English subtitles need an assistant. The assistant does not answer: "_s),
                 qPrintable(said));
        QQuickItem *setUp = findShownItem(window, u"setUpAssistant"_s);
        QVERIFY(setUp);
        QCOMPARE(setUp->property("text").toString(), u"Set up an assistant"_s);
        saveScreenshot(window, u"no-assistant-export.png"_s);
        press(setUp);
        QQuickWindow *settings = lumvarde::test::awaitSettingsWindow(window);
        QVERIFY(settings);
        QTRY_VERIFY(settings->isVisible() && findItem(settings, u"brainTab"_s));
        settings->close();

        // The publish step: the title field stays empty, with a hint that says why.
        QQuickItem *close = findShownItem(window, u"sheetClose"_s);
        QVERIFY(close);
        press(close);
        QTRY_VERIFY(!findShownItem(window, u"sheetContent"_s));
        QVERIFY(lumvarde::test::openSheet(window, 7));
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = findShownItem(window, u"titleField"_s)));
        QTRY_COMPARE(title->property("placeholderText").toString(),
                     u"No assistant answered, so no title was written. Type one here."_s);
        QCOMPARE(title->property("text").toString(), QString());
        saveScreenshot(window, u"no-assistant-publish.png"_s);
    }
};

LUMVARDE_TEST(NoAssistantJourneyTest)
#include "NoAssistantJourneyTest.moc"
