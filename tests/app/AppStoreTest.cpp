/*
 * Checks AppStore against real project folders, video files and an index in a temporary directory,
 * from start-up through imports to the texts the sidebar and banners show. init builds the
 * settings, project store, index, scopes and library anew for each test, and makeStore joins them
 * into an AppStore around an import service that a test may replace. A test then awaits the
 * store's coroutines and compares three places that have to agree: the app state, the library's
 * list and the files on disk. Expected log messages are announced before the call that causes
 * them. The stores borrow the fixture objects, so they are locals or temporaries that end before
 * cleanup takes those objects down.
 */
#include "TestGrants.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "app/AppComposition.h"
#include "app/AppStore.h"
#include "app/MainShellModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "projects/ImportService.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "support/ActiveJobRegistry.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using lumvarde::app::AppStore;
using lumvarde::app::MainShellModel;
using lumvarde::preferences::Settings;
using lumvarde::project::Project;
using lumvarde::project::ProjectFileError;
using lumvarde::project::ProjectSnapshot;
using lumvarde::project::ProjectSourceScopes;
using lumvarde::project::ProjectState;
using lumvarde::project::ProjectStatus;
using lumvarde::project::ProjectStore;
using lumvarde::project::RenderErrorInfo;
using lumvarde::projects::ImportError;
using lumvarde::projects::ImportFileError;
using lumvarde::projects::ImportResult;
using lumvarde::projects::ImportService;
using lumvarde::projects::ImportServiceFailure;
using lumvarde::projects::IndexCache;
using lumvarde::projects::IndexEntry;
using lumvarde::projects::ProjectLibrary;
using lumvarde::support::UserDefaults;
using lumvarde::test::TempDir;

namespace {

using lumvarde::test::testGrants;

} // namespace

namespace {

// These four texts are compared for equality with what the store tells the user, so a change of
// wording there has to be made here too.
const QString kNotImported = u"The video could not be imported."_s;
const QString kGone = u"The video is no longer there. It may have been moved or deleted."_s;
// Expected for EACCES and EPERM. The read-only text below belongs to EROFS, where changing
// permissions would not help.
const QString kNoPermission =
    u"Lumvarde may not write next to this video. Copy the video into a folder you can "
    u"write to, then import it again."_s;
const QString kReadOnly =
    u"Lumvarde cannot write next to this video because the folder is read-only. Copy the "
    u"video into a folder you can write to, then import it again."_s;

// A service that takes its time over videos whose name starts with "slow", and writes down when
// each import starts and ends.
class SlowService : public ImportService
{
public:
    // Uses the test grant store, as the plain service in makeStore does.
    explicit SlowService(ProjectStore &store) : ImportService(store, testGrants()) {}

    QCoro::Task<ImportResult> importSnapshot(QString sourcePath) override
    {
        // completeBaseName drops the folder and the last suffix, so "/v/slow.mov" gives "slow".
        // The name alone decides whether the import pauses.
        const QString name = QFileInfo(sourcePath).completeBaseName();
        events.append(u"start "_s + name);
        if (name.startsWith(u"slow"_s)) {
            // The pause suspends the coroutine and hands control back to the caller. An import
            // that did not wait its turn would write its "start" between the "start" and "end" of
            // the slow one.
            QCoro::Task<> pause = QCoro::sleepFor(80ms);
            co_await std::move(pause);
        }
        events.append(u"end "_s + name);
        // The result is made up from the path alone. Nothing is read or written, so the paths
        // given to this service need not exist.
        const ProjectState state =
            ProjectState::imported(name, sourcePath, u"/projects/"_s + name, QDateTime::currentDateTimeUtc());
        co_return ProjectSnapshot{Project{state, std::nullopt, std::nullopt}, std::nullopt};
    }

    // Filled in the order things happen. The test reads it through a raw pointer while the store
    // owns the service.
    QStringList events;
};

// Builds a project in memory with a given status, for the label tests. No folder is written and
// the library does not know it, so it has to be passed straight to sidebarStatusLabel.
Project projectWith(ProjectStatus status, bool failedExport)
{
    ProjectState state = ProjectState::imported(u"Talk"_s, u"/v/Talk.mov"_s, u"/v/edit/Talk"_s,
                                                QDateTime::currentDateTimeUtc());
    state.status = status;
    // The error is recorded independently of the status, so a test can pair a failure with a
    // status such as rendered and see which one the label prefers.
    if (failedExport)
        state.lastRenderError =
            RenderErrorInfo{u"render"_s, 1, u"tail"_s, QDateTime::currentDateTimeUtc(), true};
    return Project{state, std::nullopt, std::nullopt};
}

} // namespace

// Qt Test calls initTestCase once, and init and cleanup around each test function or data row.
// Whatever a test changes in the members is therefore gone before the next one, except for the
// fixture clip and the job registry.
class AppStoreTest : public QObject
{
    Q_OBJECT

    TempDir m_fixtures;
    // Path of the one clip made in initTestCase. Tests work on copies from clipAt, because
    // importing creates folders next to the video.
    QString m_clip;
    // Root of all files of one test. The objects below keep paths inside it, so it is created
    // first and removed last.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<lumvarde::preferences::Settings> m_settings;
    std::unique_ptr<ProjectStore> m_projects;
    std::unique_ptr<IndexCache> m_index;
    std::unique_ptr<ProjectSourceScopes> m_scopes;
    std::unique_ptr<ProjectLibrary> m_library;
    std::unique_ptr<lumvarde::pipeline::PipelineFactorStore> m_factors;
    // Held by value and not renewed by init, so the stores of all tests share this one registry.
    lumvarde::support::ActiveJobRegistry m_registry;

    // A listed project's sidebar line, as the main shell reads it; empty for an id the library
    // does not list.
    static QString statusLine(const AppStore &store, const QString &projectID)
    {
        // Looks the project up in the library instead of taking one from the caller, so a label
        // here also shows that the project is listed.
        const std::optional<Project> project =
            store.library()->project(lumvarde::project::ProjectId::fromText(projectID));
        return project ? store.state()->sidebarStatusLabel(*project, store.autoCut()) : QString();
    }

    // Wires a store to the fixture objects. Without an argument it gets the direct ImportService;
    // a test that needs delays or forced errors passes its own.
    std::unique_ptr<AppStore> makeStore(std::unique_ptr<ImportService> service = {})
    {
        if (!service)
            service = std::make_unique<ImportService>(*m_projects, testGrants());
        // Settings, library, registry and factors are passed as plain pointers and stay owned by
        // the fixture, while the import service is moved into the store. The store must not
        // outlive the test function, since cleanup destroys what it points to.
        return lumvarde::app::AppComposition::makeStore({.settings = m_settings.get(),
                                                         .library = m_library.get(),
                                                         .registry = &m_registry,
                                                         .factors = m_factors.get(),
                                                         .importService = std::move(service)});
    }

    // A project folder on disk, listed in the index as last opened at `opened`.
    IndexEntry listedProject(const QString &name, const QDateTime &opened)
    {
        // Writes the project's state file and returns the matching entry, but does not save the
        // index. The caller passes the entry to m_index->save, which lets one test save several at
        // once. For the name "Newer" the folder is V/edit/Newer.
        const QString folder = m_dir->filePath(u"V/edit/"_s + name);
        // The video path is only recorded. No file is put there, so these projects have a source
        // that does not exist.
        ProjectState state =
            ProjectState::imported(name, m_dir->filePath(u"V/"_s + name + u".mov"_s), folder, opened);
        // QVERIFY leaves its function with a bare return, which does not compile in a function
        // that returns a value, hence the lambda. On failure only the lambda ends: the test is
        // marked as failed, but the entry is still returned. An empty result from write means
        // success.
        [&] { QVERIFY(!m_projects->write(state).result()); }();
        return IndexEntry(state);
    }

    // Copies the fixture clip to the path and returns that path, or an empty string if the copy
    // failed. QFile::copy does not overwrite, so a second call for the same path also returns an
    // empty string.
    QString clipAt(const QString &path)
    {
        // QFile::copy does not create folders, so the parents have to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QFile::copy(m_clip, path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_clip = lumvarde::test::makeTestClip(m_fixtures.path(), u"clip.mov"_s, 0.5);
        // When initTestCase fails, Qt Test runs none of the test functions, so the others need not
        // check the clip again.
        QVERIFY(!m_clip.isEmpty());
    }

    // The order follows the dependencies: paths come from m_dir, the library takes references to
    // the project store, index and scopes, and the factor store is built from the settings'
    // defaults.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_settings = std::make_unique<lumvarde::preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
        m_projects = std::make_unique<ProjectStore>();
        m_index = std::make_unique<IndexCache>(m_dir->filePath(u"index"_s));
        m_scopes = std::make_unique<ProjectSourceScopes>(lumvarde::project::SandboxAccessMode::direct);
        m_library = std::make_unique<ProjectLibrary>(*m_projects, *m_index, *m_scopes, testGrants());
        m_factors = std::make_unique<lumvarde::pipeline::PipelineFactorStore>(m_settings->defaults());
    }

    // Takes things down against their dependencies: the library goes before the three objects it
    // refers to, the factor store before the settings, and the folder last, when nothing that
    // works in it is left.
    void cleanup()
    {
        m_library.reset();
        m_factors.reset();
        m_scopes.reset();
        m_index.reset();
        m_projects.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void aStoreOverTheDirectServiceImportsDirectly()
    {
        auto store = makeStore();
        const QString video = clipAt(m_dir->filePath(u"V/Talk.mov"_s));
        // importMedia returns a coroutine task, and await runs it to its end, so the checks below
        // see the finished import. The second argument says whether the new project is to be
        // selected.
        const std::optional<Project> project = lumvarde::test::await(store->importMedia(video, false));
        QVERIFY(project);
        // The project's id is its folder path: V/Talk.mov becomes V/edit/Talk, an "edit" folder
        // beside the video with one subfolder named after it.
        QCOMPARE(project->id().text(), m_dir->filePath(u"V/edit/Talk"_s));
        QVERIFY(QFile::exists(m_dir->filePath(u"V/edit/Talk/project.app.json"_s)));
    }

    void anImportIsListedAndIndexed()
    {
        auto store = makeStore();
        const QString talk = clipAt(m_dir->filePath(u"V/Talk.mov"_s));
        const std::optional<Project> project = lumvarde::test::await(store->importMedia(talk, true));
        QVERIFY(project);
        QCOMPARE(m_library->projects().size(), 1);
        QCOMPARE(m_library->projects().first().id(), project->id());
        QCOMPARE(statusLine(*store, project->id().text()), u"ready to transcribe"_s);
        QVERIFY(statusLine(*store, u"/not/listed"_s).isEmpty());
        // Read back through the index itself, not the library's list, to show that the import was
        // also recorded for the next start.
        const QList<IndexEntry> indexed = m_index->load().result();
        QCOMPARE(indexed.size(), 1);
        QCOMPARE(indexed.first().editDirPath, project->id().text());

        // Importing it again keeps one row.
        QVERIFY(lumvarde::test::await(store->importMedia(talk, false)));
        QCOMPARE(m_library->projects().size(), 1);
    }

    void bootstrapSelectsTheMostRecentProject()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The older project is put first, so picking the first entry of the saved list would fail
        // the test. The opening times, two days and one day ago, have to decide.
        const QList<IndexEntry> entries{listedProject(u"Older"_s, now.addDays(-2)),
                                        listedProject(u"Newer"_s, now.addDays(-1))};
        QVERIFY(!m_index->save(entries).result());
        auto store = makeStore();
        // The spy is in place before bootstrap. A count of one then shows that the newer project
        // was chosen directly, without the older one being selected for a moment.
        QSignalSpy selection(store->state(), &lumvarde::app::AppState::selectedProjectIDChanged);

        lumvarde::test::await(store->bootstrap());
        QCOMPARE(m_library->projects().size(), 2);
        QCOMPARE(store->state()->selectedProjectID().text(), m_dir->filePath(u"V/edit/Newer"_s));
        QCOMPARE(selection.size(), 1);
    }

    void aProjectThatCannotBeReadSaysSoInItsRow_data()
    {
        QTest::addColumn<QByteArray>("cut");
        QTest::addColumn<QString>("reason");
        // The brackets are balanced, so depth is the only thing wrong: 100,000 arrays inside one
        // another, which must end in a refusal with a reason and not exhaust the stack.
        QTest::newRow("nested 100,000 deep")
            << "{\"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}" << u"nested deeper"_s;
        // NaN is not a JSON number, and 1e400 in the next row exceeds the largest double, about
        // 1.8e308. Both have to end in the same readable reason.
        QTest::newRow("not a number")
            << QByteArray("{\"version\": NaN}") << u"EDL schema validation failed"_s;
        QTest::newRow("number out of range")
            << QByteArray("{\"version\": 1e400}") << u"EDL schema validation failed"_s;
        // A cut this build could read but for what says it is newer.
        const auto cut = [](int version, const char *contract) {
            // The two arg calls fill the lowest marker left each time, so %1 takes the version and
            // %2 the contract. Everything else stays the same in both rows that use it.
            return QStringLiteral("{\"version\": %1, \"source\": {\"path\": \"/v/Broken.mov\", \"fps\": 30, "
                                  "\"duration_s\": 4.0, \"sample_rate\": 48000, \"audio_stream_idx\": 1}, "
                                  "\"transcript_ref\": \"transcript.json\", \"policy\": \"standard\", "
                                  "\"segments\": [{\"keep\": true, \"start_s\": 0, \"end_s\": 4.0, "
                                  "\"word_idx_range\": [0, 4], \"reason\": \"content\", "
                                  "\"snapped_to_silence\": false}], "
                                  "\"render\": {\"reencode\": true, \"loudnorm_lufs\": -14.0, "
                                  "\"avoid_negative_ts\": \"make_zero\"}, "
                                  "\"audit\": {\"proposed_by\": \"helpers.cut_decision\", "
                                  "\"contract_version\": \"%2\"}}")
                .arg(version)
                .arg(QLatin1StringView(contract))
                .toUtf8();
        };
        // One value is raised per row: format version 2 here, contract 9.0 in the next. Each
        // expected reason thus belongs to one check.
        QTest::newRow("newer cut format") << cut(2, "1.6") << u"unsupported EDL version 2"_s;
        QTest::newRow("newer contract")
            << cut(1, "9.0") << u"The cut file's format 9.0 is newer than this build's"_s;
    }

    void aProjectThatCannotBeReadSaysSoInItsRow()
    {
        QFETCH(QByteArray, cut);
        QFETCH(QString, reason);
        const IndexEntry entry = listedProject(u"Broken"_s, QDateTime::currentDateTimeUtc());
        const QString file = entry.editDirPath + u"/edit.edl.json"_s;
        // The bad cut has to be on disk before bootstrap, because that is when the folder is read.
        QVERIFY(lumvarde::test::writeFile(file, cut));
        QVERIFY(!m_index->save({entry}).result());
        auto store = makeStore();
        // Besides hiding the warning, ignoreMessage makes the test fail if it never comes, so this
        // also checks that the problem is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"project could not be read"_s));
        lumvarde::test::await(store->bootstrap());
        // The project stays listed although it cannot be read; otherwise there would be no row to
        // show the reason in.
        QCOMPARE(m_library->projects().size(), 1);
        const QString label = statusLine(*store, entry.editDirPath);
        QVERIFY2(label.startsWith(u"could not be read: "_s), qPrintable(label));
        QVERIFY2(label.contains(reason), qPrintable(label));
        // The unreadable file must keep its bytes. A start that repaired or replaced it would
        // destroy the user's cut.
        QCOMPARE(lumvarde::test::readFile(file), cut);
    }

    // The engine's write of the cut, killed outright between its temporary file and the rename,
    // leaves the temporary; the next start removes it before it reads the folder, and the cut on
    // disk is the one from before.
    void aCutWriteKilledOutrightLeavesNothingAfterTheNextStart()
    {
        const IndexEntry entry = listedProject(u"Killed"_s, QDateTime::currentDateTimeUtc());
        QVERIFY(!m_index->save({entry}).result());
        const QString cut = entry.editDirPath + u"/edit.edl.json"_s;
        // If a check fails before the kill below, destroying the QProcess ends the child, so the
        // long sleep in the script does not leave it behind.
        QProcess writer;
        writer.setProgram(u"python3"_s);
        // The script swaps os.replace for a function that reports and then sleeps, so the engine's
        // own writer stops with its temporary file written and the rename not done. The flush is
        // needed because Python buffers output to a pipe. After -c, argv[1] is the engine folder
        // and argv[2] the cut's path.
        writer.setArguments({u"-c"_s, uR"(import os, sys, time
sys.path.insert(0, sys.argv[1])
from helpers import edl
def held(*args):
    print("written", flush=True)
    time.sleep(600)
os.replace = held
edl.write_json_atomically(sys.argv[2], {"segments": []})
)"_s,
                             QStringLiteral(LUMVARDE_SOURCE_DIR "/engine"), cut});
        writer.start();
        QVERIFY(writer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(writer.canReadLine(), 60000);
        QCOMPARE(writer.readLine().trimmed(), QByteArray("written"));
        const auto temporaries = [&] {
            // The temporary's name starts with a dot, so without QDir::Hidden the list would be
            // empty on Unix and the later check would pass for nothing.
            return QDir(entry.editDirPath).entryList({u".edit.edl.json.*.tmp"_s}, QDir::Files | QDir::Hidden);
        };
        // The leftover must exist before the restart, or its absence afterwards would prove
        // nothing.
        QCOMPARE(temporaries().size(), 1);
        ::kill(pid_t(writer.processId()), SIGKILL);
        // SIGKILL cannot be caught, so Python gets no chance to tidy up. Waiting here makes sure
        // the writer is gone before the store looks at the folder.
        QVERIFY(writer.waitForFinished(60000));

        auto store = makeStore();
        lumvarde::test::await(store->bootstrap());
        QCOMPARE(m_library->projects().size(), 1);
        QCOMPARE(temporaries(), QStringList());
        // listedProject wrote no cut, so the state from before is no cut file at all. The
        // half-finished write must not have been turned into one.
        QVERIFY(!QFileInfo::exists(cut));
    }

    void aProjectFolderTheUserCannotReadSaysSoInItsRow()
    {
        // Permission bits do not keep root out, so the folder would be read and no error would
        // come.
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        const IndexEntry entry = listedProject(u"Locked"_s, QDateTime::currentDateTimeUtc());
        QVERIFY(!m_index->save({entry}).result());
        // An empty permission set takes read, write and search rights away from everyone, the
        // owner included.
        QVERIFY(QFile::setPermissions(entry.editDirPath, QFileDevice::Permissions()));
        // Runs on every way out, also when a QVERIFY returns early. Without the rights back, the
        // temporary folder could not be emptied in cleanup.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(entry.editDirPath,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        auto store = makeStore();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"project could not be read"_s));
        lumvarde::test::await(store->bootstrap());
        QCOMPARE(m_library->projects().size(), 1);
        const QString label = statusLine(*store, entry.editDirPath);
        QVERIFY2(label.startsWith(u"could not be read: cannot read the folder "_s), qPrintable(label));
    }

    void anUnreadableSettingsFileIsToldOnce()
    {
        const QString path = m_dir->filePath(u"broken-settings.json"_s);
        QVERIFY(lumvarde::test::writeFile(path, "{ not json"));
        // Announced before the settings are built, since the file is read and the warning logged
        // during the next statement.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"settings file could not be read"_s));
        // Replaces the settings from init, because makeStore takes them from this member.
        m_settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(path),
                                                                       [] { return false; });
        auto store = makeStore();
        // Only the start of the new name is fixed. The rest is taken from the settings, and the
        // expected notice is built with it.
        const QString aside = QFileInfo(m_settings->defaults()->movedAsidePath()).fileName();
        QVERIFY(aside.startsWith(u"broken-settings.json.unreadable-"_s));
        QCOMPARE(store->state()->settingsResetNotice(),
                 u"Your settings file could not be read, so Lumvarde started with default settings. "
                 u"The old file was kept as %1."_s.arg(aside));

        // The shell shows it until it is closed, and closing it is for good.
        MainShellModel::Inputs inputs;
        inputs.state = store->state();
        inputs.library = store->library();
        inputs.settings = store->settings();
        // The shell gets an import callback that does nothing, as this test imports nothing.
        inputs.importPaths = [](const QStringList &) {};
        MainShellModel shell(std::move(inputs));
        QCOMPARE(shell.settingsResetNotice(), store->state()->settingsResetNotice());
        QSignalSpy changed(&shell, &MainShellModel::settingsResetNoticeChanged);
        // Dismissed twice on purpose: the second call finds the notice already empty and must not
        // signal again, so the count below is one.
        shell.dismissSettingsResetNotice();
        shell.dismissSettingsResetNotice();
        QVERIFY(shell.settingsResetNotice().isEmpty());
        QCOMPARE(changed.size(), 1);
    }

    void aReadableSettingsFileBringsNoNotice()
    {
        // init names a settings.json in a fresh folder and writes nothing there itself, so a first
        // start without an earlier file must not count as an unreadable one.
        QVERIFY(makeStore()->state()->settingsResetNotice().isEmpty());
    }

    void bootstrapKeepsASelectionMadeMeanwhile()
    {
        QVERIFY(!m_index->save({listedProject(u"Listed"_s, QDateTime::currentDateTimeUtc())}).result());
        auto store = makeStore();
        // This id is not in the library, and a project that bootstrap could select is. The
        // selection has to stay all the same, as any choice made before bootstrap ends goes first.
        store->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(u"/v/edit/Imported"_s));
        lumvarde::test::await(store->bootstrap());
        QCOMPARE(store->state()->selectedProjectID().text(), u"/v/edit/Imported"_s);
    }

    void bootstrapOnAnEmptyLibrarySelectsNothing()
    {
        auto store = makeStore();
        lumvarde::test::await(store->bootstrap());
        QVERIFY(store->state()->selectedProjectID().isEmpty());
    }

    void anImportSelectsOnlyWhenAsked()
    {
        auto store = makeStore();
        const QString talk = clipAt(m_dir->filePath(u"V/Talk.mov"_s));
        const QString intro = clipAt(m_dir->filePath(u"V/Intro.mov"_s));

        QVERIFY(lumvarde::test::await(store->importMedia(talk, false)));
        QVERIFY(store->state()->selectedProjectID().isEmpty());
        const std::optional<Project> selected = lumvarde::test::await(store->importMedia(intro, true));
        QVERIFY(selected);
        QCOMPARE(store->state()->selectedProjectID(), selected->id());
    }

    void aFailedImportSetsTheBannerTexts_data()
    {
        QTest::addColumn<QString>("name");
        // An errno value that the replaced folder maker returns, or 0 to leave the service's own
        // in place.
        QTest::addColumn<int>("folderError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detailPrefix");
        QTest::newRow("not a movie") << u"notes.txt"_s << 0 << kNotImported << u"not a movie file: "_s;
        QTest::newRow("gone") << u"Gone.mov"_s << 0 << kGone << u"source file does not exist: "_s;
        // The clip exists and is valid, so the import gets as far as making the folder. Returning
        // EACCES from there needs no real permissions and gives the same result for root.
        QTest::newRow("no permission")
            << u"Talk.mov"_s << EACCES << kNoPermission << u"cannot create the folder "_s;
    }
    void aFailedImportSetsTheBannerTexts()
    {
        QFETCH(QString, name);
        QFETCH(int, folderError);
        QFETCH(QString, text);
        QFETCH(QString, detailPrefix);
        const QString path = m_dir->filePath(u"V/"_s + name);
        if (name == u"notes.txt"_s)
            QVERIFY(lumvarde::test::writeFile(path, "words"));
        else if (name == u"Talk.mov"_s)
            QVERIFY(!clipAt(path).isEmpty());
        ImportService::MakeFolder makeFolder;
        if (folderError)
            makeFolder = [folderError](const QString &) { return folderError; };
        auto store = makeStore(std::make_unique<ImportService>(ImportService::Config{
            .store = m_projects.get(), .grantStore = &testGrants(), .makeFolder = std::move(makeFolder)}));
        // The import below asks to be selected. As it fails, this earlier selection has to
        // survive.
        store->state()->setSelectedProjectID(
            lumvarde::project::ProjectId::fromText(u"/earlier/edit/Project"_s));
        // The failure sets a text and a detail but no title of its own, so a title left from an
        // earlier error would stand over the wrong message. It must be emptied.
        store->state()->setLastImportErrorTitle(u"An earlier title"_s);

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        const std::optional<Project> project = lumvarde::test::await(store->importMedia(path, true));
        QVERIFY(!project);
        QCOMPARE(store->state()->lastImportError(), text);
        QVERIFY2(store->state()->lastImportErrorDetail().startsWith(detailPrefix),
                 qPrintable(store->state()->lastImportErrorDetail()));
        QVERIFY(store->state()->lastImportErrorTitle().isEmpty());
        QCOMPARE(store->state()->selectedProjectID().text(), u"/earlier/edit/Project"_s);
    }

    void aSuccessfulImportClearsAllThreeTexts()
    {
        auto store = makeStore();
        store->state()->setLastImportError(kGone);
        store->state()->setLastImportErrorDetail(u"source file does not exist: /v/Gone.mov"_s);
        store->state()->setLastImportErrorTitle(u"Could not open the link"_s);
        // Connected after the three texts are set, so the one signal counted is the clearing.
        QSignalSpy titleChanged(store->state(), &lumvarde::app::AppState::lastImportErrorTitleChanged);

        QVERIFY(lumvarde::test::await(store->importMedia(clipAt(m_dir->filePath(u"V/Talk.mov"_s)), false)));
        QVERIFY(store->state()->lastImportError().isEmpty());
        QVERIFY(store->state()->lastImportErrorDetail().isEmpty());
        QVERIFY(store->state()->lastImportErrorTitle().isEmpty());
        QCOMPARE(titleChanged.size(), 1);
    }

    void importsStartedTogetherRunOneAfterTheOther()
    {
        auto owned = std::make_unique<SlowService>(*m_projects);
        // Taken before the move, since owned is null afterwards. It stays valid as long as the
        // store does.
        SlowService *service = owned.get();
        auto store = makeStore(std::move(owned));

        // A QCoro task starts running when it is called, not when it is awaited. Both imports are
        // therefore under way here, and the first has already reached its pause.
        QCoro::Task<std::optional<Project>> first = store->importMedia(u"/v/slow.mov"_s, false);
        QCoro::Task<std::optional<Project>> second = store->importMedia(u"/v/quick.mov"_s, true);
        // The second import has been asked for but must not have reached the service yet.
        QCOMPARE(service->events, QStringList{u"start slow"_s});

        // Awaiting the second alone has to bring the first to its end too, since the second waits
        // for it. The first task keeps its result until it is awaited below.
        const std::optional<Project> quick = lumvarde::test::await(std::move(second));
        QCOMPARE(service->events,
                 (QStringList{u"start slow"_s, u"end slow"_s, u"start quick"_s, u"end quick"_s}));
        const std::optional<Project> slow = lumvarde::test::await(std::move(first));
        QVERIFY(slow && quick);
        QCOMPARE(slow->sourcePath(), u"/v/slow.mov"_s);
        QCOMPARE(quick->sourcePath(), u"/v/quick.mov"_s);
        // Only the second import asked to be selected.
        QCOMPARE(store->state()->selectedProjectID(), quick->id());
    }

    void aFailedLinkDoesNotStopTheChain()
    {
        auto store = makeStore();
        const QString talk = clipAt(m_dir->filePath(u"V/Talk.mov"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        QCoro::Task<std::optional<Project>> failing =
            store->importMedia(m_dir->filePath(u"V/Gone.mov"_s), true);
        // Queued before the failing import is awaited, so it has to get its turn even though the
        // one ahead of it fails.
        QCoro::Task<std::optional<Project>> next = store->importMedia(talk, false);
        QVERIFY(!lumvarde::test::await(std::move(failing)));
        QVERIFY(lumvarde::test::await(std::move(next)));
        // A later single import that succeeds clears the banner of the failed one. Imports from
        // one list behave differently, as whenTheFirstOfAListFailsNothingIsSelected shows.
        QVERIFY(store->state()->lastImportError().isEmpty());
        QVERIFY(store->state()->selectedProjectID().isEmpty());
    }

    void importForCuttingSelectsTheFirstOfTheList()
    {
        auto store = makeStore();
        const QString talk = clipAt(m_dir->filePath(u"V/Talk.mov"_s));
        const QString intro = clipAt(m_dir->filePath(u"V/Intro.mov"_s));
        // Talk is first and gets selected. Intro is imported after it and must not take the
        // selection over.
        lumvarde::test::await(store->importForCutting({talk, intro}));
        QCOMPARE(store->state()->selectedProjectID().text(), m_dir->filePath(u"V/edit/Talk"_s));
        QVERIFY(QFile::exists(m_dir->filePath(u"V/edit/Intro/project.app.json"_s)));
    }

    void whenTheFirstOfAListFailsNothingIsSelected()
    {
        auto store = makeStore();
        const QString intro = clipAt(m_dir->filePath(u"V/Intro.mov"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        // notes.txt is never written, yet the detail below says it is not a movie: the kind of
        // file is checked before its existence. The selection belongs to the first entry, so when
        // that fails it does not pass to Intro.
        lumvarde::test::await(store->importForCutting({m_dir->filePath(u"V/notes.txt"_s), intro}));
        QVERIFY(store->state()->selectedProjectID().isEmpty());
        QVERIFY(QFile::exists(m_dir->filePath(u"V/edit/Intro/project.app.json"_s)));
        // The later success leaves the failure for the user to read.
        QCOMPARE(store->state()->lastImportError(), kNotImported);
        QVERIFY(store->state()->lastImportErrorDetail().startsWith(u"not a movie file: "_s));
    }

    void theFirstFailureOfAListIsTheOneTold()
    {
        auto store = makeStore();
        const QString intro = clipAt(m_dir->filePath(u"V/Intro.mov"_s));
        // One ignoreMessage covers one message, so two expected failures need two calls.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        lumvarde::test::await(store->importForCutting(
            {intro, m_dir->filePath(u"V/Gone.mov"_s), m_dir->filePath(u"V/notes.txt"_s)}));
        QCOMPARE(store->state()->selectedProjectID().text(), m_dir->filePath(u"V/edit/Intro"_s));
        // Gone.mov fails first and notes.txt second. Had the later failure replaced the earlier
        // one, the text would be kNotImported.
        QCOMPARE(store->state()->lastImportError(), kGone);
    }

    void aWatchedFolderImportNeverClearsAnUnreadBanner()
    {
        auto store = makeStore();
        store->state()->setLastImportError(kGone);
        store->state()->setLastImportErrorDetail(u"source file does not exist: /v/Gone.mov"_s);
        const QString talk = clipAt(m_dir->filePath(u"W/Talk.mov"_s));
        // importMedia would clear the texts after this success. Imports from a watched folder
        // happen without the user asking, so they must leave an unread message alone.
        lumvarde::test::await(store->queueFromWatchedFolder({talk}));
        QVERIFY(QFile::exists(m_dir->filePath(u"W/edit/Talk/project.app.json"_s)));
        QCOMPARE(store->state()->lastImportError(), kGone);

        // Nor does its failure replace what the user has not read yet.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"import failed"_s));
        lumvarde::test::await(store->queueFromWatchedFolder({m_dir->filePath(u"W/Other.mov"_s)}));
        // The detail is compared because the text would be the same for both missing files. Only
        // the path, /v/Gone.mov and not W/Other.mov, shows which failure is being told.
        QCOMPARE(store->state()->lastImportErrorDetail(), u"source file does not exist: /v/Gone.mov"_s);
    }

    void readableImportErrorNamesTheCase_data()
    {
        // Index into the failures list in the test function, so the rows here and the entries
        // there must keep the same order.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing source") << 0 << kGone;
        QTest::newRow("not a movie") << 1 << kNotImported;
        QTest::newRow("read-only volume") << 2 << kReadOnly;
        QTest::newRow("permission denied") << 3 << kNoPermission;
        QTest::newRow("not permitted") << 4 << kNoPermission;
        QTest::newRow("other folder error") << 5 << kNotImported;
        QTest::newRow("store failure") << 6 << kNotImported;
    }
    void readableImportErrorNamesTheCase()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        // Three errno values have a text of their own: EROFS, EACCES and EPERM. ENOSPC stands for
        // the other folder errors, which get the general text, as does a failure of the project
        // store.
        const QList<ImportServiceFailure> failures{
            ImportError::sourceMissing(u"/v/Gone.mov"_s),
            ImportError::notAMovie(u"/v/notes.txt"_s),
            ImportFileError{u"/v/edit"_s, EROFS, u"read-only"_s},
            ImportFileError{u"/v/edit"_s, EACCES, u"denied"_s},
            ImportFileError{u"/v/edit"_s, EPERM, u"not permitted"_s},
            ImportFileError{u"/v/edit"_s, ENOSPC, u"full"_s},
            lumvarde::project::ProjectFailure(ProjectFileError{u"cannot write"_s}),
        };
        QCOMPARE(AppStore::readableImportError(failures.at(row)), text);
    }

    void theSidebarLabelTellsAFailedExport_data()
    {
        QTest::addColumn<ProjectStatus>("status");
        QTest::addColumn<bool>("failedExport");
        QTest::addColumn<bool>("stoppedExport"); // stopped by quitting
        QTest::addColumn<QString>("label");
        QTest::newRow("ready") << ProjectStatus::ready << false << false << u"ready to transcribe"_s;
        QTest::newRow("proposed") << ProjectStatus::proposed << false << false << u"cut suggested"_s;
        // Together with the next row this fixes the order: a failed export hides the approved
        // status, but a project that is rendered shows that instead of the old failure.
        QTest::newRow("failed export") << ProjectStatus::approved << true << false << u"export failed"_s;
        QTest::newRow("rendered since") << ProjectStatus::rendered << true << false << u"rendered"_s;
        // A stopped export wins over everything in these last three rows: the plain status, a
        // recorded failure and an older render.
        QTest::newRow("stopped export")
            << ProjectStatus::approved << false << true << u"export stopped when you quit"_s;
        QTest::newRow("stopped after a failure")
            << ProjectStatus::approved << true << true << u"export stopped when you quit"_s;
        QTest::newRow("stopped over an older render")
            << ProjectStatus::rendered << false << true << u"export stopped when you quit"_s;
    }
    void theSidebarLabelTellsAFailedExport()
    {
        QFETCH(ProjectStatus, status);
        QFETCH(bool, failedExport);
        QFETCH(bool, stoppedExport);
        QFETCH(QString, label);
        auto store = makeStore();
        Project project = projectWith(status, failedExport);
        if (stoppedExport)
            project.state.stoppedExport =
                lumvarde::project::StoppedExport{QDateTime::currentDateTimeUtc(), false};
        QCOMPARE(store->state()->sidebarStatusLabel(project, store->autoCut()), label);
    }

    void aRunningStageComesFirstInTheSidebar()
    {
        auto store = makeStore();
        // Approved with a failed export, so once the stage is gone the label has an "export
        // failed" to fall back to.
        const Project project = projectWith(ProjectStatus::approved, true);
        QSignalSpy stages(store->state(), &lumvarde::app::AppState::runningStagesChanged);

        store->state()->setRunningStage(lumvarde::pipeline::PipelineStage::Render, project.id());
        QCOMPARE(store->state()->sidebarStatusLabel(project, store->autoCut()), u"rendering\u2026"_s);
        store->state()->setRunningStage(std::nullopt, project.id());
        QCOMPARE(store->state()->sidebarStatusLabel(project, store->autoCut()), u"export failed"_s);
        QVERIFY(store->state()->runningStages().isEmpty());

        // Removing what is not there changes nothing, and still tells.
        store->state()->setRunningStage(std::nullopt,
                                        lumvarde::project::ProjectId::fromText(u"/v/edit/Other"_s));
        QVERIFY(store->state()->runningStages().isEmpty());
        // Three calls, three signals: setting the stage, removing it, and removing one for a
        // project that had none. The last changes nothing, so whoever listens must cope with a
        // signal without a change.
        QCOMPARE(stages.size(), 3);
    }

    void propertiesNotifyOnlyOnRealChanges()
    {
        auto store = makeStore();
        QSignalSpy selection(store->state(), &lumvarde::app::AppState::selectedProjectIDChanged);
        QSignalSpy tab(store->state(), &lumvarde::app::AppState::requestedSettingsTabChanged);
        // The two ids are built separately from the same text, so the setter has to compare values
        // for the second call to stay silent.
        store->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(u"/v/edit/Talk"_s));
        store->state()->setSelectedProjectID(lumvarde::project::ProjectId::fromText(u"/v/edit/Talk"_s));
        store->state()->setRequestedSettingsTab(u"imageGen"_s);
        store->state()->setRequestedSettingsTab(u"imageGen"_s);
        store->state()->setRequestedSettingsTab({});
        QCOMPARE(selection.size(), 1);
        // Two signals from three calls: the first "imageGen" and the emptying count, the repeat
        // does not.
        QCOMPARE(tab.size(), 2);
    }

    void theStoreRunsTheOnboardingCompletionMigration()
    {
        const QString path = m_dir->filePath(u"older.json"_s);
        // Settings that hold an engine path but no mark that onboarding was completed, as a user
        // with a working setup may have.
        QVERIFY(lumvarde::test::writeFile(path, R"({"settings.repoPath": "/opt/engine"})"));
        lumvarde::preferences::Settings settings(UserDefaults::atPath(path), [] { return false; });
        // Checked before the store is made, so the change seen below can only come from making it.
        QVERIFY(!settings.engine()->onboardingCompleted());
        // Called directly because the fixture's makeStore uses m_settings, and this test needs the
        // settings read from its own file.
        const auto store = lumvarde::app::AppComposition::makeStore(
            {.settings = &settings,
             .library = m_library.get(),
             .registry = &m_registry,
             .factors = m_factors.get(),
             .importService = std::make_unique<ImportService>(*m_projects, testGrants())});
        QVERIFY(settings.engine()->onboardingCompleted());
        QVERIFY(settings.engine()->isConfigured());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its meta-object code is included below, after the
// class is fully defined.
LUMVARDE_TEST(AppStoreTest)
#include "AppStoreTest.moc"
