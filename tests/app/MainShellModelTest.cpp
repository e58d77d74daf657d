/*
 * Drives MainShellModel without a window: a test builds a TestApp, takes the inputs the
 * application's composition makes for its main shell, and checks what the model then answers. Some
 * tests swap one callback in those inputs for a recorder, so that dropped paths or readiness fixes
 * can be compared as plain values; others keep the inputs as they are and import generated clips.
 * Shell and test share the application's store and settings, so a change made through app.store()
 * shows in the shell's getters. A review needs its steps in order: the import makes and selects
 * the project, a cut is written into its folder, and a reload has the store read it.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "CutFixtures.h"
#include "app/MainShellModel.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "assistant/OutputLanguage.h"
#include "export/ExportModel.h"
#include "readiness/ReadinessFix.h"
#include "settings/GeneralSettings.h"

#include <QSignalSpy>
#include <QThread>

using namespace Qt::StringLiterals;
using lumvarde::app::MainShellModel;
using lumvarde::test::TestApp;

namespace {

// Imports a short clip and gives its project a cut of three segments, so its review opens;
// returns the project's folder, or nothing when the cut could not be written.
QString importWithACut(TestApp &app)
{
    const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"talk.mov"_s, 1);
    // The import must have ended before the next line runs: until then selectedProjectID() may
    // still be empty, and its text is the folder the cut is written into.
    lumvarde::test::await(app.store()->importForCutting({movie}));
    const QString id = app.store()->state()->selectedProjectID().text();
    // The text of a project's id is the path of its folder, so the cut goes directly under it. A
    // failed write gives an empty string, which callers check before they ask for a session.
    if (!lumvarde::test::cuts::write(id + u"/edit.edl.json"_s,
                                     lumvarde::test::cuts::document(lumvarde::test::cuts::threeSegments())))
        return {};
    // The store is told to read the folder again rather than left to notice the new file, so the
    // session exists by the time this function returns.
    lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
    return id;
}

} // namespace

class MainShellModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row pairs a drop with the exact paths that must reach the import, and an empty list stands
    // for a refused drop. So a.mov with b.txt expects {/v/a.mov} and acceptance, while b.txt alone
    // expects {} and refusal. The test creates none of these files, so the choice has to be made
    // from the URL alone.
    void aDropKeepsItsMoviesInOrderAndIsAcceptedOnlyWithOne_data()
    {
        QTest::addColumn<QList<QUrl>>("dropped");
        QTest::addColumn<QStringList>("imported");
        const auto file = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
        QTest::newRow("a movie and a document")
            << QList<QUrl>{file("/v/a.mov"), file("/v/b.txt")} << QStringList{u"/v/a.mov"_s};
        QTest::newRow("one movie and two documents")
            << QList<QUrl>{file("/v/notes.txt"), file("/v/a.mp4"), file("/v/b.pdf")}
            << QStringList{u"/v/a.mp4"_s};
        QTest::newRow("only a document") << QList<QUrl>{file("/v/b.txt")} << QStringList{};
        // The order c, a, b is not alphabetical, so a list sorted on its way to the import would
        // fail this row.
        QTest::newRow("three movies keep their order")
            << QList<QUrl>{file("/v/c.mkv"), file("/v/a.mov"), file("/v/b.m4v")}
            << QStringList{u"/v/c.mkv"_s, u"/v/a.mov"_s, u"/v/b.m4v"_s};
        QTest::newRow("upper-case extension")
            << QList<QUrl>{file("/v/clip.MP4")} << QStringList{u"/v/clip.MP4"_s};
        // The name ends in .mov like an accepted one, which leaves the URL's scheme as the only
        // ground for refusing it.
        QTest::newRow("not a local file")
            << QList<QUrl>{QUrl(u"https://example.com/a.mov"_s)} << QStringList{};
        QTest::newRow("nothing") << QList<QUrl>{} << QStringList{};
    }

    void aDropKeepsItsMoviesInOrderAndIsAcceptedOnlyWithOne()
    {
        QFETCH(QList<QUrl>, dropped);
        QFETCH(QStringList, imported);
        TestApp app({});
        QList<QStringList> calls;
        // The inputs are the application's own except for importPaths, which is replaced before
        // they are moved into the shell: paths are noted and no import runs. The list is declared
        // ahead of the shell because the callback holds a reference to it.
        MainShellModel::Inputs inputs = app.app->composition().mainShell();
        inputs.importPaths = [&calls](const QStringList &paths) { calls << paths; };
        MainShellModel shell(std::move(inputs));

        QCOMPARE(shell.acceptDrop(dropped), !imported.isEmpty());
        // A refused drop must make no call, not a call with an empty list. An accepted one makes a
        // single call: three movies give one list of three paths, not three lists of one.
        if (imported.isEmpty())
            QVERIFY(calls.isEmpty());
        else
            QCOMPARE(calls, QList<QStringList>{imported});
    }

    void theImportPanelHandsOverExactlyTheChosenFile()
    {
        TestApp app({});
        QList<QStringList> calls;
        MainShellModel::Inputs inputs = app.app->composition().mainShell();
        inputs.importPaths = [&calls](const QStringList &paths) { calls << paths; };
        MainShellModel shell(std::move(inputs));
        // The remote URL has to be ignored without a call. The local file then goes through the
        // same shell, so the single entry in the list can come from it alone.
        shell.importChosenFile(QUrl(u"https://example.com/a.mov"_s));
        QVERIFY(calls.isEmpty());
        shell.importChosenFile(QUrl::fromLocalFile(u"/v/talk.mov"_s));
        QCOMPARE(calls, QList<QStringList>{{u"/v/talk.mov"_s}});
    }

    void aDroppedMovieAndDocumentImportOneProject()
    {
        TestApp app(TestApp::configured());
        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"a.mov"_s, 1);
        QVERIFY(!movie.isEmpty());
        QVERIFY(lumvarde::test::writeFile(app.path(u"b.txt"_s), "notes"));
        MainShellModel shell(app.app->composition().mainShell());

        // The refused drop comes first, so that the count of one project further down covers both
        // drops: a document that slipped into the import would show there or in the banner
        // message.
        QVERIFY(!shell.acceptDrop({QUrl::fromLocalFile(app.path(u"b.txt"_s))}));
        QVERIFY(shell.acceptDrop({QUrl::fromLocalFile(movie), QUrl::fromLocalFile(app.path(u"b.txt"_s))}));
        // The import reads the clip with the media tools, which give way on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(shell.hasSelectedProject(), 120000);
        QCOMPARE(shell.library()->count(), 1);
        QCOMPARE(shell.selectedDisplayName(), u"a"_s);
        QVERIFY(shell.importBannerMessage().isEmpty());
    }

    void theShellAttachesTheQueueOnceAndFollowsTheWatchFolder()
    {
        TestApp app({});
        MainShellModel shell(app.app->composition().mainShell());
        // Constructing the shell does not attach the queue's gates; start() does. The check before
        // start() is what makes the one after it mean something.
        QVERIFY(!app.store()->autoCut()->hasGates());
        QVERIFY(!shell.watchFolder()->stripShown());
        shell.start();
        QVERIFY(app.store()->autoCut()->hasGates());
        // A second shell over the same application calls start() on a queue that already has its
        // gates, and must leave them attached.
        MainShellModel again(app.app->composition().mainShell());
        again.start();
        QVERIFY(app.store()->autoCut()->hasGates());
        // The sidebar and the General settings show the application's one watch-folder model.
        QCOMPARE(again.watchFolder(), shell.watchFolder());
        // The caller owns the settings model it gets here, but the watch-folder model inside is
        // shared. Comparing addresses shows this, where two models with equal contents would not.
        const std::unique_ptr<lumvarde::settings::GeneralSettingsModel> general(
            app.app->makeGeneralSettings());
        QCOMPARE(general->watchFolder(), shell.watchFolder());

        const QString folder = app.path(u"Incoming"_s);
        QVERIFY(QDir().mkpath(folder));
        // The folder exists and its path is stored before the watch is enabled and started, so the
        // watch finds something to look at. The strip follows later, hence the waiting check.
        app.settings()->watchFolder()->setWatchFolderPath(folder);
        app.settings()->watchFolder()->setWatchFolderEnabled(true);
        app.store()->folderWatch()->start();
        QTRY_VERIFY(shell.watchFolder()->stripShown());
        // Only the two ends of the line are compared, as what lies between depends on where the
        // test's temporary folder is.
        QVERIFY(shell.watchFolder()->statusLine().startsWith(u"Watching: "_s));
        QVERIFY(shell.watchFolder()->statusLine().endsWith(u"/Incoming"_s));
    }

    void visualSearchNeedsASelectionTheLibraryLists()
    {
        TestApp app(TestApp::configured());
        MainShellModel shell(app.app->composition().mainShell());
        QVERIFY(!shell.hasSelectedProject());
        // The state now holds an id that no library row answers to. This tells a set selection
        // from a listed one: both getters must stay false although the selection is not empty.
        app.store()->state()->setSelectedProjectID(
            lumvarde::project::ProjectId::fromText(u"/nowhere/edit/x"_s));
        QVERIFY(!shell.hasSelectedProject());
        QVERIFY(!shell.property("visualSearchEnabled").toBool());

        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"x.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({movie}));
        QVERIFY(shell.hasSelectedProject());
        QVERIFY(shell.property("visualSearchEnabled").toBool());
    }

    void theDetailShowsTheJobsPanelUntilTheProjectHasACutThenItsReview()
    {
        TestApp app(TestApp::configured());
        MainShellModel shell(app.app->composition().mainShell());
        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"talk.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({movie}));
        QVERIFY(shell.hasSelectedProject());
        // The import alone leaves no edit.edl.json in the project's folder, so the workspace shows
        // the jobs panel and has no session to give.
        QCOMPARE(shell.workspace()->content(), lumvarde::review::ProjectWorkspace::Content::Jobs);
        QCOMPARE(shell.workspace()->session(), nullptr);

        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(lumvarde::test::cuts::write(
            id + u"/edit.edl.json"_s, lumvarde::test::cuts::document(lumvarde::test::cuts::threeSegments())));
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QCOMPARE(shell.workspace()->content(), lumvarde::review::ProjectWorkspace::Content::Review);
        lumvarde::review::ReviewSession *session = shell.workspace()->session();
        QVERIFY(session);
        QCOMPARE(session->projectID().text(), id);
        QVERIFY(app.registry.models().contains(session->exportModel()));

        // Another row of the same project keeps its review.
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        // Compared by address: a session built anew for the same project would have the same
        // projectID() and pass the earlier check, but not this one.
        QCOMPARE(shell.workspace()->session(), session);
    }

    // Selecting a project opens its review in the language its row carries: the language was read
    // with the row, on the store's worker, and the selection reads no transcript.
    void theReviewTakesTheLanguageItsRowCarries()
    {
        TestApp app(TestApp::configured());
        // The provider is chosen before anything is built from it. The cast to
        // OpenAICompatibleAdapter further down succeeds only with an assistant of that kind.
        app.settings()->assistant()->setBrainProvider(u"local"_s);
        QList<QThread *> readers;
        // The language is still resolved from the folder, but each call first notes the thread it
        // runs on. The list then answers two questions: how often a transcript was read, and
        // whether any read ran on the test's own thread.
        app.store()->library()->setLanguageReader([&readers](const QString &editDir) {
            readers.append(QThread::currentThread());
            return lumvarde::assistant::OutputLanguage::resolve(editDir);
        });
        MainShellModel shell(app.app->composition().mainShell());
        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"talk.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({movie}));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(lumvarde::test::cuts::write(
            id + u"/edit.edl.json"_s, lumvarde::test::cuts::document(lumvarde::test::cuts::threeSegments())));
        QVERIFY(lumvarde::test::writeFile(id + u"/transcript.json"_s, R"({"language": "en"})"));
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));
        QCOMPARE(app.store()->library()->outputLanguage(lumvarde::project::ProjectId::fromText(id)), u"en"_s);

        // Without a selection the session ends, so the select() below has to build a new one
        // instead of returning the one at hand.
        app.store()->state()->setSelectedProjectID({});
        QCOMPARE(shell.workspace()->session(), nullptr);
        // Changed on disk behind the library's back: only a read of the file would see it.
        QVERIFY(lumvarde::test::writeFile(id + u"/transcript.json"_s, R"({"language": "fr"})"));
        // Counted after the file says "fr" and compared again once the review is built. An
        // unchanged count together with "en" shows that the row's value was used and the file left
        // alone.
        const qsizetype readsBefore = readers.size();
        shell.select(id);
        QVERIFY(shell.workspace()->session());
        QCOMPARE(app.store()->brainOutputLanguage(), u"en"_s);
        const auto inputs = app.app->composition().reviewSessionInputs(
            *shell.library()->project(lumvarde::project::ProjectId::fromText(id)));
        // The cast gives null for a provider of another type, so it is checked before the options
        // are read.
        const auto *assistant =
            dynamic_cast<const lumvarde::assistant::OpenAICompatibleAdapter *>(inputs.brainProvider.get());
        QVERIFY(assistant);
        QCOMPARE(assistant->options().outputLanguage, u"en"_s);
        QCOMPARE(readers.size(), readsBefore);
        // With an empty list the loop below would pass without having looked at a single thread.
        QVERIFY(!readers.isEmpty());
        for (QThread *reader : std::as_const(readers))
            QVERIFY(reader != QThread::currentThread());
    }

    // A fix the review offers (its automatic-cut banner's) is carried out in the main window, as
    // the readiness banner's are: the settings window comes forward on the fix's tab.
    void theReviewCarriesReadinessFixesOut()
    {
        TestApp app(TestApp::configured());
        MainShellModel shell(app.app->composition().mainShell());
        const QString id = importWithACut(app);
        QVERIFY(!id.isEmpty());
        lumvarde::review::ReviewSession *session = shell.workspace()->session();
        QVERIFY(session);
        QVERIFY(session->host().performReadinessFix);

        QSignalSpy opened(app.app.get(), &lumvarde::app::LumvardeApp::settingsTabRequested);
        const auto fix = lumvarde::readiness::FixAction::setUpAssistant();
        // What the call did is checked straight afterwards, with no event loop in between: the
        // signal and the stored tab key must both come from within the call.
        session->host().performReadinessFix(fix);
        QVERIFY(!opened.isEmpty());
        QCOMPARE(app.store()->state()->requestedSettingsTab(), lumvarde::readiness::settingsTabFor(fix));
    }

    // The jobs panel's fixes reach the application's readiness fix, as the review's do.
    void theJobsPanelHandsItsFixesToTheApplication()
    {
        TestApp app(TestApp::configured());
        MainShellModel::Inputs inputs = app.app->composition().mainShell();
        // Checked before it is replaced, since the recorder on the next lines would hide an unset
        // callback.
        QVERIFY(inputs.performReadinessFix);
        QList<lumvarde::readiness::FixAction> fixes;
        inputs.performReadinessFix = [&fixes](const lumvarde::readiness::FixAction &fix) { fixes << fix; };
        MainShellModel shell(std::move(inputs));
        shell.start();
        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"talk.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({movie}));
        lumvarde::autocut::JobsPanelModel *panel = shell.jobsPanel();
        QCOMPARE(panel->projectID(), app.store()->state()->selectedProjectID());

        // With the movie gone the suggestion cannot simply run. The panel puts up a waiting card
        // that carries a fix, which is what this test needs.
        QVERIFY(QFile::remove(movie));
        panel->suggestCut();
        QTRY_VERIFY(panel->waitingCard() && panel->waitingCard()->fix);
        // The card is kept before its fix is performed, so the comparison uses the fix as it was
        // offered even if the panel's card changes afterwards.
        const std::optional<lumvarde::autocut::AutoCutWaitingCard> card = panel->waitingCard();
        panel->performWaitingFix();
        QCOMPARE(fixes, QList<lumvarde::readiness::FixAction>{*card->fix});
    }

    void theReviewsEnglishSubtitlesFollowTheSelectedAssistant_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("asks");
        QTest::newRow("cloud") << u"claude"_s << u"Generate English subtitles (via Claude Code)"_s << true;
        QTest::newRow("on this computer")
            << u"local"_s << u"Generate English subtitles (on this computer)"_s << false;
    }
    void theReviewsEnglishSubtitlesFollowTheSelectedAssistant()
    {
        QFETCH(QString, provider);
        QFETCH(QString, label);
        QFETCH(bool, asks);
        TestApp app(TestApp::configured());
        // The assistant is chosen before the import opens the review, because the session's export
        // model takes its label and its consent question from that choice.
        app.settings()->assistant()->setBrainProvider(provider);
        app.settings()->assistant()->setBrainLocalBaseURL(u"http://127.0.0.1:1234/v1"_s);
        MainShellModel shell(app.app->composition().mainShell());
        const QString id = importWithACut(app);
        QVERIFY(!id.isEmpty());
        lumvarde::review::ReviewSession *session = shell.workspace()->session();
        QVERIFY(session);
        const lumvarde::ExportModel *exportModel = session->exportModel();
        QCOMPARE(exportModel->translateToggleLabel(), label);
        // Turning the switch on for a cloud assistant asks first.
        QCOMPARE(exportModel->translateConsentToAsk(true).has_value(), asks);
    }

    void theBannerFallsBackToItsOwnTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no title") << QString() << u"Import failed"_s;
        QTest::newRow("own title") << u"Request refused"_s << u"Request refused"_s;
    }

    void theBannerFallsBackToItsOwnTitle()
    {
        QFETCH(QString, title);
        // QTEST takes the expected text from the row's "shown" column. The title function is
        // static and needs no application: an empty title gives "Import failed", and "Request
        // refused" comes back unchanged.
        QTEST(MainShellModel::importBannerTitle(title), "shown");
    }
};

LUMVARDE_TEST(MainShellModelTest)
#include "MainShellModelTest.moc"
