/*
 * Drives a complete application store against real files in a temporary folder and checks which
 * handed-over videos are imported and which get an automatic cut queued. Videos come in through
 * the watched folder's queue, a drop, a link, a launch argument or a live folder watcher. The
 * import service given to the store notes each source path and then does the real import, so its
 * list shows whether a video was treated as new. Projects that should already exist are written to
 * disk and added to the library first. Each test gets a fresh store from init, and cleanup takes
 * it down in dependency order.
 */
#include "TestGrants.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "app/AppComposition.h"
#include "app/AppStore.h"
#include "app/ExternalOpenRequest.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "project/SandboxScope.h"
#include "projects/FolderWatcher.h"
#include "projects/ImportService.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::app;
using namespace lumvarde::projects;
using namespace lumvarde::project;

namespace {

using lumvarde::test::testGrants;

} // namespace

namespace {

// Identities by file size alone, on one volume.
std::optional<SourceIdentity> identityBySize(const QString &path)
{
    const QFileInfo info(path);
    // A missing file has no identity at all, rather than one of size zero.
    if (!info.exists())
        return std::nullopt;
    // Files of equal length share an identity: two videos holding "movie" are both volume-1 with 5
    // bytes. A test that replaces a recording must therefore write content of another length.
    return SourceIdentity{u"volume-1"_s, info.size()};
}

// The watched "movies" here are a few bytes each; what the content is does not matter to these tests.
QCoro::Task<bool> anyContentIsVideo(QString)
{
    co_return true;
}

// Counts the imports that reach the service.
class CountingImportService : public ImportService
{
public:
    // Only the identity and the video probe are replaced; the base class still does the import and
    // writes through the same project store as the test.
    explicit CountingImportService(ProjectStore &store)
        : ImportService(Config{.store = &store,
                               .readIdentity = identityBySize,
                               .grantStore = &testGrants(),
                               .probeVideo = anyContentIsVideo})
    {
    }

    QCoro::Task<ImportResult> importSnapshot(QString sourcePath) override
    {
        // Noted before the import runs, so an import that fails is counted too.
        imported.append(sourcePath);
        // The qualified name reaches the base class; a plain call would enter this override again
        // without end.
        QCoro::Task<ImportResult> importing = ImportService::importSnapshot(sourcePath);
        ImportResult result = co_await std::move(importing);
        co_return result;
    }

    // Source paths in call order with repeats kept, so a video imported twice shows up twice.
    QStringList imported;
};

// Bookmarks that lead where the test says.
class MovedBookmarks final : public BookmarkProvider
{
public:
    // Bookmark bytes to the path they now lead to, filled by the test. A bookmark without an entry
    // does not resolve.
    QHash<QByteArray, QString> leadsTo;

    std::optional<QByteArray> makeBookmark(const QString &path, BookmarkOptions) override
    {
        // The bytes spell out the path, so a test can write down the bookmark of a file without
        // calling this: /a/b.mov gives "moved:/a/b.mov".
        return "moved:" + path.toUtf8();
    }
    std::optional<ResolvedBookmark> resolve(const QByteArray &bookmark, BookmarkOptions) override
    {
        if (const auto it = leadsTo.constFind(bookmark); it != leadsTo.cend())
            return ResolvedBookmark{*it, true};
        return std::nullopt;
    }
    bool startAccessing(const QString &) override { return true; }
    void stopAccessing(const QString &) override {}
};

// A request source that gives out one prepared hand-over, whatever nonce, time or user it is asked
// for. Tests use it to choose the outcome of a request without a connector's files on disk.
class ConfirmingConnector : public ClaudeCodeRequestSource
{
public:
    std::optional<ClaudeCodeHandOver> handOver;
    std::optional<ClaudeCodeHandOver> takeRequest(const QString &, const QDateTime &, uid_t) override
    {
        // The exchange empties the member while returning its value, so a second call gets
        // nothing, just as a request can be taken only once.
        return std::exchange(handOver, std::nullopt);
    }
};

} // namespace

// Each test works on files below one temporary folder, with the store's collaborators kept as
// members so that a test can prepare settings and projects before handing videos over and look at
// the library afterwards.
class WatchFolderHandOverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_dir;
    // Folder the videos are put in. Their projects are expected below it in edit/<base name>, so
    // talk.mov belongs to edit/talk.
    QString m_watch;
    // The store is given plain pointers to the settings and the library, so both have to outlive
    // it.
    std::unique_ptr<preferences::Settings> m_settings;
    std::unique_ptr<ProjectStore> m_projects;
    std::unique_ptr<IndexCache> m_index;
    std::unique_ptr<ProjectLibrary> m_library;
    // Borrowed: init moves the owning pointer into the store's options, so this one must not be
    // used once the store is gone. It is here for reading `imported`.
    CountingImportService *m_service = nullptr;
    std::unique_ptr<lumvarde::pipeline::PipelineFactorStore> m_factors;
    // Lives as long as the test object, so the same registry serves the store of every test.
    lumvarde::support::ActiveJobRegistry m_registry;
    std::unique_ptr<AppStore> m_store;
    // Project loads made through the library's loader; init sets it back to zero.
    int m_loads = 0;

    // A video file; its content only sets its size.
    QString video(const QString &path, const QByteArray &content = "movie")
    {
        // A failed write gives an empty path, which then fails the caller's comparisons instead of
        // passing unnoticed.
        return test::writeFile(path, content) ? path : QString();
    }

    // A project of `source` in `editDir`, listed by the library, with or without a cut.
    Project listProject(const QString &source, const QString &editDir, bool cut,
                        std::optional<QByteArray> bookmark = std::nullopt)
    {
        // The identity is read from the file as it is now. If the source is rewritten later with
        // another length, the project keeps the old size and no longer matches.
        ProjectState state =
            ProjectState::imported(QFileInfo(source).completeBaseName(), source, editDir,
                                   QDateTime::currentDateTimeUtc(), bookmark, identityBySize(source));
        QDir().mkpath(editDir);
        // The result is an optional error: a value means the write failed. It only warns here,
        // because a QVERIFY cannot return from a function that has a result.
        const auto written = m_projects->write(state).result();
        if (written)
            qWarning() << "sidecar not written";
        // An edit.edl.json in the edit folder is what makes a project count as cut here. An empty
        // object is enough for these tests.
        if (cut)
            test::writeFile(editDir + u"/edit.edl.json"_s, "{}");
        // The snapshot is handed to the library ready-made, so listing a project does not go
        // through the counting loader and m_loads stays at zero.
        return test::await(
            m_library->add(ProjectSnapshot{Project{state, std::nullopt, std::nullopt}, std::nullopt}));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so rows do not see
    // one another's projects or selection.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_watch = m_dir->filePath(u"Watch"_s);
        QDir().mkpath(m_watch);
        // Settings are read from a file in the temporary folder, so a test that changes them
        // leaves the user's own preferences alone.
        test::writeFile(m_dir->filePath(u"settings.json"_s), "{}");
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
        m_projects = std::make_unique<ProjectStore>();
        m_index = std::make_unique<IndexCache>(m_dir->filePath(u"support"_s));
        m_loads = 0;
        // The loader passes each call on to the project store after counting it, which lets the
        // reload test tell a read from disk from an answer out of memory.
        m_library = std::make_unique<ProjectLibrary>(*m_projects, *m_index, ProjectSourceScopes::shared(),
                                                     testGrants(), ProjectLibrary::IndexSaver(),
                                                     [this](const QString &editDir) {
                                                         ++m_loads;
                                                         return m_projects->loadProjectSnapshot(editDir);
                                                     });
        auto service = std::make_unique<CountingImportService>(*m_projects);
        // Taken before the move below, which leaves the unique_ptr empty.
        m_service = service.get();
        m_factors = std::make_unique<lumvarde::pipeline::PipelineFactorStore>(m_settings->defaults());
        m_store = lumvarde::app::AppComposition::makeStore({.settings = m_settings.get(),
                                                            .library = m_library.get(),
                                                            .registry = &m_registry,
                                                            .factors = m_factors.get(),
                                                            .importService = std::move(service)});
    }

    // Users go before what they use: the store points at the library and the settings, and the
    // library refers to the project store and the index. The temporary folder goes last, since the
    // others were set up on paths inside it.
    void cleanup()
    {
        m_store.reset();
        m_library.reset();
        m_index.reset();
        m_projects.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // A project alone does not settle a video; its cut does. The three files stand for the three
    // cases: project with a cut, project without one, and no project.
    void videoWhoseProjectHasACutIsNotImportedAgain()
    {
        const QString cutVideo = video(m_watch + u"/talk.mov"_s);
        const QString uncutVideo = video(m_watch + u"/intro.mov"_s);
        const QString newVideo = video(m_watch + u"/new.mov"_s);
        listProject(cutVideo, m_watch + u"/edit/talk"_s, true);
        listProject(uncutVideo, m_watch + u"/edit/intro"_s, false);

        // All three files have the same five bytes and so the same identity, yet only one is
        // reported: equal size does not make two videos the same.
        QCOMPARE(test::await(m_store->watchedVideosAlreadyCut({cutVideo, uncutVideo, newVideo})),
                 QSet<QString>{cutVideo});

        // The two known videos go first and one by one, so the empty list below shows that neither
        // reached the import service before the new one is handed over.
        test::await(m_store->queueFromWatchedFolder({cutVideo}));
        test::await(m_store->queueFromWatchedFolder({uncutVideo}));
        QVERIFY(m_service->imported.isEmpty());
        test::await(m_store->queueFromWatchedFolder({newVideo}));
        QCOMPARE(m_service->imported, QStringList{newVideo});
        QVERIFY(QFileInfo::exists(m_watch + u"/edit/new/project.app.json"_s));

        // The uncut project and the new one wait for their automatic cut; the cut one does not.
        QVERIFY(!m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/talk"_s)));
        const autocut::AutoCutRun *intro =
            m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/intro"_s));
        QVERIFY(intro);
        // The uncut project was never imported in this test, but a run queued from the watched
        // folder still counts as started by import.
        QVERIFY(intro->startedByImport());
        QCOMPARE(intro->mode(), autocut::AutoCutRun::Mode::autoCut);
        QVERIFY(m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/new"_s)));
    }

    // The setting governs the cut and not the import: through the watched folder and through a
    // drop, the video still becomes a project, but no run is queued.
    void nothingIsQueuedWhileCuttingOnImportIsOff()
    {
        m_settings->autoCut()->setAutoCutOnImport(false);
        const QString newVideo = video(m_watch + u"/new.mov"_s);
        test::await(m_store->queueFromWatchedFolder({newVideo}));
        test::await(m_store->importForCutting({video(m_watch + u"/other.mov"_s)}));
        // One import for each way in; without this check the missing runs could also mean that
        // nothing had happened.
        QCOMPARE(m_service->imported.size(), 2);
        QVERIFY(!m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/new"_s)));
        QVERIFY(!m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/other"_s)));
    }

    // A drop goes through importForCutting, and the run it queues takes over the setting for
    // automatic approval.
    void aDroppedVideoIsQueuedMayApproveWhenAllowed()
    {
        m_settings->autoCut()->setAutoCutAutoApprove(true);
        test::await(m_store->importForCutting({video(m_watch + u"/talk.mov"_s)}));
        const autocut::AutoCutRun *run =
            m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/talk"_s));
        QVERIFY(run);
        QVERIFY(run->startedByImport());
        QVERIFY(run->autoApprove());
        // Without gates nothing starts.
        QCOMPARE(run->phaseValue(), autocut::AutoCutRun::Phase::queued(1));
    }

    // The same approval setting as for a dropped video gives the opposite result here: a run asked
    // for by a hand-over must wait for a person, whatever the setting says.
    void aConfirmedHandOverQueuesACutThatStopsAtApproval()
    {
        m_settings->autoCut()->setAutoCutAutoApprove(true);
        const QString movie = video(m_watch + u"/talk.mov"_s);
        ConfirmingConnector connector;
        // After the path come two flags, confirmed and expired; the test for unconfirmed
        // hand-overs below sets them the other way.
        connector.handOver = ClaudeCodeHandOver{movie, true, false};
        // The nonce only has to be present, as this connector answers to any.
        test::await(ExternalOpenRequest::handle(u"lumvarde://cut?nonce=n1"_s, m_store.get(), &connector));
        const autocut::AutoCutRun *run =
            m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(m_watch + u"/edit/talk"_s));
        QVERIFY(run);
        QVERIFY(!run->startedByImport());
        QVERIFY(!run->autoApprove());
    }

    // The recorded path leads nowhere, so the video can be tied to its project only by what the
    // bookmark resolves to, checked against the recorded size.
    void videoMovedIntoTheFolderBelongsToItsProjectThroughItsBookmark()
    {
        // The test keeps its own share of the provider, so it can fill leadsTo after the override
        // is in place.
        auto bookmarks = std::make_shared<MovedBookmarks>();
        // Needs a name: an unnamed temporary would be gone at the end of this statement, before
        // the store looks anything up.
        const SandboxScope::ProviderOverride provider(bookmarks);
        // No file is ever written here; it is just the path the project remembers.
        const QString recorded = m_dir->filePath(u"Elsewhere/talk.mov"_s);
        const QString moved = video(m_watch + u"/talk.mov"_s);
        // The key has to equal the bookmark stored in the state below, byte for byte, or the
        // lookup finds nothing.
        bookmarks->leadsTo.insert("moved:" + recorded.toUtf8(), moved);
        // The project recorded the video before it moved; its identity is the same file's.
        ProjectState state = ProjectState::imported(
            u"talk"_s, recorded, m_dir->filePath(u"Elsewhere/edit/talk"_s), QDateTime::currentDateTimeUtc(),
            QByteArray("moved:" + recorded.toUtf8()), identityBySize(moved));
        QDir().mkpath(state.editDirPath);
        QCOMPARE(m_projects->write(state).result(), std::nullopt);
        test::writeFile(state.editDirPath + u"/edit.edl.json"_s, "{}");
        test::await(
            m_library->add(ProjectSnapshot{Project{state, std::nullopt, std::nullopt}, std::nullopt}));

        // The answer names the video where it lies now, not where the project recorded it.
        QCOMPARE(test::await(m_store->watchedVideosAlreadyCut({moved})), QSet<QString>{moved});
        test::await(m_store->queueFromWatchedFolder({moved}));
        QVERIFY(m_service->imported.isEmpty());

        // A bookmark that leads to a file of another size is not this video's.
        test::writeFile(moved, "a longer, different movie");
        // The bookmark still leads to this path, but the file now has 25 bytes against the 5
        // recorded.
        QCOMPARE(test::await(m_store->watchedVideosAlreadyCut({moved})), QSet<QString>());
    }

    // A matching path is not enough either. The project recorded 19 bytes and the file now has 7,
    // so its cut belongs to a recording that is gone and the video is imported as new.
    void otherFileUnderTheRecordedNameIsANewVideo()
    {
        const QString path = video(m_watch + u"/talk.mov"_s, "the first recording");
        listProject(path, m_watch + u"/edit/talk"_s, true);
        // Recorded over under the same name, with another size.
        video(path, "another");
        QCOMPARE(test::await(m_store->watchedVideosAlreadyCut({path})), QSet<QString>());
        test::await(m_store->queueFromWatchedFolder({path}));
        QCOMPARE(m_service->imported, QStringList{path});
    }

    // One file, two spellings of its path: the project is listed through the link and the video is
    // asked for through the real folder.
    void recordedPathThroughALinkIsTheSameVideo()
    {
        const QString real = m_dir->filePath(u"Real"_s);
        QDir().mkpath(real);
        QVERIFY(QFile::link(real, m_dir->filePath(u"Link"_s)));
        const QString viaReal = video(real + u"/talk.mov"_s);
        // The size is read through the link too, so the recorded identity is that of the real file
        // and only the path text differs.
        listProject(m_dir->filePath(u"Link/talk.mov"_s), real + u"/edit/talk"_s, true);
        // The result holds the path as the caller spelled it, so callers can look their own paths
        // up in the set.
        QCOMPARE(test::await(m_store->watchedVideosAlreadyCut({viaReal})), QSet<QString>{viaReal});
    }

    // Two rules about selection: within one hand-over the first new video gets it, and a selection
    // that is already there is left alone.
    void handOverSelectsItsFirstNewVideoOnlyWhenNothingIsSelected()
    {
        const QString first = video(m_watch + u"/a.mov"_s);
        const QString second = video(m_watch + u"/b.mov"_s);
        test::await(m_store->queueFromWatchedFolder({first, second, first}));
        // The lookup was made before the imports, so the repeated video went through the chain
        // again and was reopened.
        QCOMPARE(m_service->imported, (QStringList{first, second, first}));
        // The second video was imported after the first and did not take the selection over.
        QCOMPARE(m_store->state()->selectedProjectID().text(), m_watch + u"/edit/a"_s);
        QVERIFY(QFileInfo::exists(m_watch + u"/edit/b/project.app.json"_s));
        // The repeat led back to the project in edit/a; no second folder was made for it.
        QVERIFY(!QFileInfo::exists(m_watch + u"/edit/a-2"_s));

        // This id belongs to no listed project. That something is selected is enough to hold the
        // imports back from changing it.
        m_store->state()->setSelectedProjectID(
            lumvarde::project::ProjectId::fromText(u"/elsewhere/edit/x"_s));
        test::await(m_store->queueFromWatchedFolder({video(m_watch + u"/c.mov"_s)}));
        QCOMPARE(m_store->state()->selectedProjectID().text(), u"/elsewhere/edit/x"_s);
    }

    // The callback lets a requester withdraw before the disk is read. The load counter shows
    // whether the read was spared, which the library's content alone would not.
    void reloadReadsTheProjectOnlyWhileTheRequesterWantsIt()
    {
        const QString source = video(m_watch + u"/talk.mov"_s);
        const Project listed = listProject(source, m_watch + u"/edit/talk"_s, false);
        // A copy, changed and written to disk behind the library's back, so that the library keeps
        // the old name until a reload.
        ProjectState renamed = listed.state;
        renamed.displayName = u"Renamed talk"_s;
        QCOMPARE(m_projects->write(renamed).result(), std::nullopt);

        test::await(m_store->reloadProject(listed.id(), [] { return false; }));
        QCOMPARE(m_loads, 0);
        // Wanted, but not in the library: a project that is not listed is not read either.
        test::await(m_store->reloadProject(lumvarde::project::ProjectId::fromText(u"/not/listed"_s),
                                           [] { return true; }));
        QCOMPARE(m_loads, 0);

        test::await(m_store->reloadProject(listed.id(), [] { return true; }));
        QCOMPARE(m_loads, 1);
        QCOMPARE(m_library->project(listed.id())->state.displayName, u"Renamed talk"_s);

        renamed.displayName = u"Again"_s;
        QCOMPARE(m_projects->write(renamed).result(), std::nullopt);
        // Without a callback the reload goes ahead.
        test::await(m_store->reloadProject(listed.id()));
        QCOMPARE(m_library->project(listed.id())->state.displayName, u"Again"_s);
    }

    void refusedRequestsFillTheImportBanner_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::newRow("file url with query") << u"file:///t/x.mov?a"_s << u"Request refused"_s;
        QTest::newRow("option as argument") << u"--verbose"_s << u"Request refused"_s;
        // This row depends on init, whose store options name no connector to ask about the nonce.
        QTest::newRow("nonce without connector")
            << u"lumvarde://cut?nonce=abc"_s << u"Claude Code request refused"_s;
    }

    void refusedRequestsFillTheImportBanner()
    {
        QFETCH(QString, url);
        QFETCH(QString, title);
        // An older failure's detail, to show that a refusal clears it and does not leave it under
        // the new title.
        m_store->state()->setLastImportErrorDetail(u"an older detail"_s);
        // Nothing is awaited here, so the banner has to be filled by the time this call returns.
        m_store->openExternalRequests({url});
        QCOMPARE(m_store->state()->lastImportErrorTitle(), title);
        // Compared with the refusal itself, so the wording can change in one place; the rows hold
        // just the titles.
        QCOMPARE(m_store->state()->lastImportError(), ExternalOpenRequest::refusal(url).message);
        QCOMPARE(m_store->state()->lastImportErrorDetail(), QString());
        QVERIFY(m_service->imported.isEmpty());
    }

    // A request that names the path needs no connector, hence the null pointer. The movie is
    // imported and selected and the banner stays empty.
    void requestedMovieIsImportedAndSelected()
    {
        const QString movie = video(m_watch + u"/talk.mov"_s);
        test::await(ExternalOpenRequest::handle(u"lumvarde://cut?path="_s + movie, m_store.get(), nullptr));
        QCOMPARE(m_service->imported, QStringList{movie});
        QCOMPARE(m_store->state()->selectedProjectID().text(), m_watch + u"/edit/talk"_s);
        QCOMPARE(m_store->state()->lastImportErrorTitle(), QString());
    }

    // The `cut` column is false for two separate reasons: the setting is off, or the request came
    // by a link that names a path, which gets no cut even with the setting on.
    void aVideoOpenedWithTheApplicationIsCutLikeADroppedOne_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("cutOnImport");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("relative");
        QTest::newRow("launch argument") << QString() << true << true << false;
        QTest::newRow("relative launch argument") << QString() << true << true << true;
        QTest::newRow("file url") << u"file://"_s << true << true << false;
        QTest::newRow("cutting new videos off") << QString() << false << false << false;
        // Another program's path request asks for the import alone.
        QTest::newRow("path request") << u"lumvarde://cut?path="_s << true << false << false;
    }

    void aVideoOpenedWithTheApplicationIsCutLikeADroppedOne()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, cutOnImport);
        QFETCH(bool, cut);
        QFETCH(bool, relative);
        // Set before the request, because the decision to cut is made while it is handled.
        m_settings->autoCut()->setAutoCutOnImport(cutOnImport);
        const QString movie = video(m_watch + u"/talk.mov"_s);
        // As a launch hands its arguments over: through the store's one entry for them, with the
        // folder the launch was started in.
        if (relative)
            m_store->openExternalRequests({u"talk.mov"_s}, m_watch);
        else
            m_store->openExternalRequests({prefix + movie}, u"/"_s);
        // Each row ends at this same project id, however the video was named, so a relative name
        // must have been resolved against the launch folder.
        const QString id = m_watch + u"/edit/talk"_s;
        // The import reads the clip with the media tools, which give way on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->state()->selectedProjectID().text(), id, 120000);
        const autocut::AutoCutRun *run = m_store->autoCut()->run(lumvarde::project::ProjectId::fromText(id));
        // Looking up a project without a run gives null, so this checks both that a run is there
        // and that none is.
        QCOMPARE(run != nullptr, cut);
        if (run)
            QVERIFY(run->startedByImport());
    }

    void unconfirmedHandOverImportsWithoutACutAndSaysWhy_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("title");
        QTest::newRow("not confirmed") << false << u"Claude Code request not confirmed"_s;
        QTest::newRow("expired") << true << u"Claude Code request expired"_s;
    }

    // Without confirmation the video is not lost: it is imported, and the banner tells which of
    // the two reasons kept the cut from being made.
    void unconfirmedHandOverImportsWithoutACutAndSaysWhy()
    {
        QFETCH(bool, expired);
        QFETCH(QString, title);
        const QString movie = video(m_watch + u"/talk.mov"_s);
        ConfirmingConnector connector;
        connector.handOver = ClaudeCodeHandOver{movie, false, expired};
        test::await(ExternalOpenRequest::handle(u"lumvarde://cut?nonce=n1"_s, m_store.get(), &connector));
        QCOMPARE(m_service->imported, QStringList{movie});
        QCOMPARE(m_store->state()->lastImportErrorTitle(), title);
        QCOMPARE(m_store->state()->lastImportError(),
                 ExternalOpenRequest::importedWithoutCut(expired).message);
    }

    // The whole way with a live watcher, from a file appearing on disk to a selected project,
    // where the other tests call the queue directly.
    void newVideoInTheWatchedFolderBecomesAProject()
    {
        m_settings->watchFolder()->setWatchFolderPath(m_watch);
        m_settings->watchFolder()->setWatchFolderEnabled(true);
        // Set before the movie is written, so the file is newer than the moment the watching was
        // switched on.
        m_settings->watchFolder()->setWatchFolderEnabledSince(QDateTime::currentDateTimeUtc());
        FolderWatcher *watcher = m_store->folderWatch();
        QVERIFY(watcher);
        watcher->start();
        // Checked straight after start, so the watcher must report the folder without waiting for
        // the event loop.
        QCOMPARE(watcher->status(), FolderWatcher::Status::watching(m_watch));

        const QString movie = video(m_watch + u"/talk.mov"_s);
        // The watcher and the import work through the event loop, which this macro keeps running
        // while it checks again for up to 15 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_store->state()->selectedProjectID().text(), m_watch + u"/edit/talk"_s,
                                  15000);
        // One entry: the watcher handed the file over once, though it may have seen it more than
        // once while waiting.
        QCOMPARE(m_service->imported, QStringList{movie});
        QVERIFY(QFileInfo::exists(m_watch + u"/edit/talk/project.app.json"_s));
        QCOMPARE(watcher->status(), FolderWatcher::Status::watching(m_watch));
    }
};

LUMVARDE_TEST(WatchFolderHandOverTest)
#include "WatchFolderHandOverTest.moc"
