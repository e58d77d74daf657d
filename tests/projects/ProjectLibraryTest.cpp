/*
 * Exercises ProjectLibrary, the list model of projects, on a real store and index in a temporary
 * folder. Rows come in by three roads: loadFromCache() at start-up, openProject() or refresh() for
 * a load, and add() for an import. The tests then check order, times, errors, languages, index
 * writes and the repair of a moved video. ControlledLoader decides when and in what order loads
 * finish, and recordingSaver() catches index saves in m_saves instead of writing them. The library
 * is a local of each test, so it is gone before cleanup() drops the store and index it was built
 * on.
 */
#include "../project/FakeBookmarks.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/OutputLanguage.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "project/SandboxScope.h"
#include "projects/ProjectLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::projects;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;

namespace {

using LoadResult = ProjectResult<ProjectSnapshot>;

QDateTime libraryAt(const QString &time)
{
    return QDateTime::fromString(u"2026-05-04T"_s + time + u"Z"_s, Qt::ISODate);
}

// The source path is empty and the id need not exist on disk, so tests of order and sequence can
// run without making files.
Project row(const QString &id, const QString &time, const QString &name = u"p"_s)
{
    return Project{ProjectState::imported(name, QString(), id, libraryAt(time)), std::nullopt, std::nullopt};
}

// The sequence ranks reads of a folder: a read numbered no higher than the last applied one is
// stale. With nullopt the snapshot has no rank and is not held back.
ProjectSnapshot snapshot(const QString &id, const QString &time, std::optional<std::uint64_t> sequence,
                         const QString &name = u"p"_s)
{
    return ProjectSnapshot{row(id, time, name), sequence};
}

// Loads whose results the test hands over, in any order it likes.
struct ControlledLoader
{
    // Grows in step with pending, so position n in both lists belongs to the same call, counted
    // from 0.
    QStringList requested;
    // QPromise can be moved but not copied, so the list holds shared pointers to the promises.
    QList<std::shared_ptr<QPromise<LoadResult>>> pending;

    // Returns at once with a future that stays open until finish() is called for it. Tests pass
    // the loader through std::ref, so the library's calls are recorded in the test's own object
    // and not in a copy.
    QFuture<LoadResult> operator()(const QString &editDir)
    {
        auto promise = std::make_shared<QPromise<LoadResult>>();
        promise->start();
        requested.append(editDir);
        pending.append(promise);
        return promise->future();
    }

    // Takes the position of the call, not the folder: finish(1, ...) answers the second load. The
    // result has to be added before the promise is finished, because a finished promise accepts no
    // more results. Call it once per load.
    void finish(int load, LoadResult result)
    {
        pending[load]->addResult(std::move(result));
        pending[load]->finish();
    }
};

QStringList ids(const QList<Project> &projects)
{
    QStringList out;
    for (const Project &p : projects)
        out.append(p.id().text());
    return out;
}

QStringList names(const QList<Project> &projects)
{
    QStringList out;
    for (const Project &p : projects)
        out.append(p.state.displayName);
    return out;
}

} // namespace

class ProjectLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One test object serves all the tests, so what a test leaves in m_saves, or sets on the store
    // such as its volume tables, has to be replaced here.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_index = std::make_unique<IndexCache>(m_dir->filePath(u"support"_s));
        m_store = std::make_unique<ProjectStore>();
        m_saves.clear();
    }

    void cleanup()
    {
        m_index.reset();
        m_store.reset();
    }

    // A render killed outright leaves its hidden work folder beside the output; the next start
    // removes it, and leaves a folder a running step holds and folders of other names alone.
    void startUpRemovesWorkAKilledStepLeft()
    {
        const QString edit = makeProject(u"good"_s, libraryAt(u"09:00:00"_s));
        // This name and the held one both end in a dot and eight characters, so the lock is what
        // tells them apart. The third folder, .mine.abcdefgh.x, has eight letters in the middle
        // but ends in .x, and that is enough to keep it.
        const QString stale = edit + u"/.render.mp4.k2x9_q0a"_s;
        const QString held = edit + u"/.captions.ab12cd34"_s;
        const QString other = edit + u"/.mine"_s;
        // The stale folder has a file in it, so removing it has to take the contents too.
        QVERIFY(test::writeFile(stale + u"/part.mp4"_s, QByteArray(4096, 'v')));
        QVERIFY(QDir().mkpath(held));
        QVERIFY(QDir().mkpath(other + u".abcdefgh.x"_s));
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        // Stands in for a running step. A flock belongs to the open file description, so a second
        // open of the folder is refused the lock even within this process. The descriptor must
        // stay open until the load has finished, as closing it would release the folder for
        // removal.
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        QCOMPARE(m_index->save({IndexEntry(edit, u"good"_s, libraryAt(u"10:00:00"_s), ProjectStatus::ready)})
                     .result(),
                 std::nullopt);

        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        test::await(library.loadFromCache());
        ::close(holder);

        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo(held).isDir());
        QVERIFY(QFileInfo(other + u".abcdefgh.x"_s).isDir());
        QCOMPARE(library.rowCount(), 1);
    }

    void startUpKeepsReadableAndBrokenProjectsAndDropsDeletedOnes()
    {
        const QString good = makeProject(u"good"_s, libraryAt(u"09:00:00"_s));
        const QString empty = m_dir->filePath(u"empty_edit"_s);
        QVERIFY(QDir().mkpath(empty));
        const QString deleted = m_dir->filePath(u"deleted_edit"_s);
        // Three cases in one index: a folder that is gone, a folder that is there but has no
        // project files, and a complete project. The first is dropped, the second becomes a row
        // with an error, and the third loads normally.
        QCOMPARE(
            m_index
                ->save({IndexEntry(deleted, u"deleted"_s, libraryAt(u"12:00:00"_s), ProjectStatus::approved),
                        IndexEntry(empty, u"empty"_s, libraryAt(u"11:00:00"_s), ProjectStatus::proposed),
                        IndexEntry(good, u"good"_s, libraryAt(u"10:00:00"_s), ProjectStatus::ready)})
                .result(),
            std::nullopt);

        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QSignalSpy changed(&library, &ProjectLibrary::projectsChanged);
        test::await(library.loadFromCache());

        // Three entries are expected to arrive in a single hand-over, with one signal and not one
        // per row.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(library.rowCount(), 2);
        QCOMPARE(ids(library.projects()), (QStringList{empty, good}));
        const Project &broken = library.projects()[0];
        QCOMPARE(broken.loadError,
                 std::optional(
                     u"no project at %1: neither project.app.json nor edit.edl.json present"_s.arg(empty)));
        // The empty folder can supply none of these values. Name, time and status are carried over
        // from its index entry, so a broken project keeps its place in the list.
        QCOMPARE(broken.state.displayName, u"empty"_s);
        QCOMPARE(broken.state.lastOpenedAt, libraryAt(u"11:00:00"_s));
        QCOMPARE(broken.status(), ProjectStatus::proposed);
        QVERIFY(!broken.edl);
        QCOMPARE(library.data(library.index(0), ProjectLibrary::HasLoadErrorRole), QVariant(true));
        QCOMPARE(library.data(library.index(1), ProjectLibrary::DisplayNameRole), QVariant(u"good"_s));
        QVERIFY(!library.projects()[1].hasLoadError());

        // Dropping the deleted project has to reach the disk. The broken one must be written back
        // exactly as it was listed, so that the next start can show it again.
        const QList<IndexEntry> rewritten = m_index->load().result();
        QCOMPARE(rewritten.size(), 2);
        QCOMPARE(rewritten[0],
                 IndexEntry(empty, u"empty"_s, libraryAt(u"11:00:00"_s), ProjectStatus::proposed));
        QCOMPARE(rewritten[1].editDirPath, good);
    }

    void aProjectOnADiskThatIsNotConnectedStaysListed()
    {
        // The project's disk mounts at media/user/USB; nothing is mounted there now.
        const QString media = m_dir->filePath(u"media"_s);
        const QString absent = media + u"/user/USB/Videos/edit/Talk"_s;
        // Replaces the system's mount table with a file in the mountinfo format that lists only
        // the root file system. The project lies under a media root where nothing is mounted,
        // which is how a disk that is unplugged differs from a folder that was deleted.
        VolumeIdentity::SystemTables volumes;
        volumes.mountInfo = m_dir->filePath(u"mountinfo"_s);
        volumes.mediaRoots = {media};
        QVERIFY(test::writeFile(volumes.mountInfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        m_store->setVolumeTables(volumes);
        QCOMPARE(
            m_index->save({IndexEntry(absent, u"Talk"_s, libraryAt(u"12:00:00"_s), ProjectStatus::proposed)})
                .result(),
            std::nullopt);
        const QByteArray before = test::readFile(m_index->filePath());

        // Two starts in a row show that the first one did no harm: the entry, its status and the
        // bytes of the index have to survive for the second to give the same answer.
        for (int start = 0; start < 2; ++start) {
            ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(u"project is on a disk that is not connected"_s));
            test::await(library.loadFromCache());
            QCOMPARE(library.rowCount(), 1);
            QCOMPARE(library.projects()[0].loadError,
                     std::optional(u"the disk that holds it is not connected"_s));
            QCOMPARE(library.projects()[0].status(), ProjectStatus::proposed);
            QCOMPARE(test::readFile(m_index->filePath()), before);
        }

        // Once the disk is mounted, what is missing on it is gone.
        QVERIFY(test::writeFile(volumes.mountInfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                   "40 22 8:17 / " +
                                                       QFile::encodeName(media) +
                                                       "/user/USB rw - ext4 /dev/sdb1 rw\n"));
        // The table now has a mount at media/user/USB, which covers the project's path. The folder
        // is still missing, but its disk is present, so the entry is dropped from the rows and
        // from the index.
        m_store->setVolumeTables(volumes);
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        test::await(library.loadFromCache());
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(m_index->load().result().isEmpty());
    }

    void anIndexThatLosesNothingIsNotRewritten()
    {
        const QString empty = m_dir->filePath(u"empty_edit"_s);
        QVERIFY(QDir().mkpath(empty));
        QCOMPARE(
            m_index->save({IndexEntry(empty, u"empty"_s, libraryAt(u"11:00:00"_s), ProjectStatus::ready)})
                .result(),
            std::nullopt);
        const QByteArray before = test::readFile(m_index->filePath());
        // A row with a load error counts as kept, so nothing was lost and no save is due. The
        // recording saver would catch an attempt, and the bytes of the file are compared as well.
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        test::await(library.loadFromCache());
        QCOMPARE(library.rowCount(), 1);
        QVERIFY(m_saves.isEmpty());
        QCOMPARE(test::readFile(m_index->filePath()), before);
    }

    void noIndexNoRowsNoWrite()
    {
        // Without an index file, start-up must be silent: no signal for a list that stays empty,
        // and no empty index written.
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QSignalSpy changed(&library, &ProjectLibrary::projectsChanged);
        test::await(library.loadFromCache());
        QCOMPARE(library.rowCount(), 0);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!QFileInfo::exists(m_index->filePath()));
    }

    // An import that lands while the start-up read is still going keeps its row.
    void rowsAddedWhileStartUpLoadsAreKept()
    {
        // Enough entries for three turns of the worker, so the import's own read of the store
        // comes back between two of them.
        QList<IndexEntry> listed;
        // The numbers are padded to three digits, from /listed/000 to /listed/149. These folders
        // do not exist; the start-up reader below makes up their contents.
        for (int i = 0; i < 150; ++i)
            listed.append(IndexEntry(u"/listed/%1"_s.arg(i, 3, 10, QChar(u'0')), u"listed"_s,
                                     libraryAt(u"10:00:00"_s), ProjectStatus::ready));
        QCOMPARE(m_index->save(listed).result(), std::nullopt);
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        // firstRead tells the test that the worker is inside its first read, and goOn keeps it
        // there until the import has been started.
        QSemaphore firstRead;
        QSemaphore goOn;
        // Atomic because the reader runs on a worker thread. It is 0 only until the first read
        // returns, so just that read blocks, and the reads are then numbered 1 to 150.
        std::atomic<std::uint64_t> sequence = 0;
        library.setStartUpReader([&](const QString &editDir) -> LoadResult {
            if (sequence == 0) {
                firstRead.release();
                goOn.acquire();
            }
            return snapshot(editDir, u"10:00:00"_s, ++sequence, u"listed"_s);
        });
        auto loading = library.loadFromCache();
        // Waits with the event loop running, so the load can get going. Looking at available()
        // does not take the semaphore.
        QTRY_COMPARE(firstRead.available(), 1);
        // The import has to start before goOn is released. Otherwise the whole load could be over
        // first, and the test would no longer cover an overlap.
        auto importing = library.add(snapshot(u"/imported"_s, u"11:00:00"_s, std::nullopt));
        goOn.release();
        test::await(std::move(importing));
        test::await(std::move(loading));
        // 150 listed rows and the import make 151. The import is newest at 11:00 and comes first;
        // the others share 10:00 and keep the order of the index, which puts /listed/149 at
        // position 150.
        QCOMPARE(library.rowCount(), 151);
        QCOMPARE(library.projects()[0].id().text(), u"/imported"_s);
        QCOMPARE(library.projects()[150].id().text(), u"/listed/149"_s);
    }

    // A large library shows its first rows before the last folder is read, hands the rows over in
    // a few turns rather than one per folder, and every row comes with its state, its healed
    // source and its language.
    void aLargeLibraryArrivesInChunksWithEveryRowComplete()
    {
        constexpr int kProjects = 300;
        QList<IndexEntry> entries;
        for (int i = 0; i < kProjects; ++i) {
            const QString name = u"p%1"_s.arg(i, 3, 10, QChar(u'0'));
            // Each project is one second older than the one before, from 10:00:00 for p000 down to
            // 09:55:01 for p299. Newest first is therefore the order of creation, and row i can be
            // compared with entry i.
            const QDateTime openedAt = libraryAt(u"10:00:00"_s).addSecs(-i);
            const QString dir = makeProject(name, openedAt, i == 200);
            entries.append(IndexEntry(dir, name, openedAt, ProjectStatus::ready));
        }
        // p200 is the one project made with a bookmark. Its recorded path now leads nowhere, so
        // the bookmark is what can find the video again.
        QVERIFY(QFile::rename(m_dir->filePath(u"p200.mov"_s), m_dir->filePath(u"p200 moved.mov"_s)));
        const QString french = entries[250].editDirPath;
        QVERIFY(test::writeFile(french + u"/transcript.json"_s, R"({"language": "fr"})"));
        QVERIFY(test::writeFile(entries[5].editDirPath + u"/transcript.json"_s, R"({"language": "en"})"));
        QCOMPARE(m_index->save(entries).result(), std::nullopt);

        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        // Notes the row count at each signal, so the list shows how many hand-overs there were and
        // how far the library had grown at each.
        QList<int> shown;
        connect(&library, &ProjectLibrary::projectsChanged, &library,
                [&] { shown.append(library.rowCount()); });
        test::await(library.loadFromCache());

        // More than one hand-over shows that rows do not wait for the last folder. Fewer than ten
        // shows that they come in groups, as one signal per folder would give 300.
        QVERIFY2(shown.size() > 1 && shown.size() < 10, qPrintable(u"%1 hand-overs"_s.arg(shown.size())));
        QVERIFY(shown.first() < kProjects);
        QCOMPARE(shown.last(), kProjects);
        QCOMPARE(library.rowCount(), kProjects);
        for (int i = 0; i < kProjects; ++i) {
            const Project &row = library.projects()[i];
            QCOMPARE(row.id().text(), entries[i].editDirPath);
            QCOMPARE(row.state.displayName, entries[i].displayName);
            // A transcript makes a project transcribed.
            QCOMPARE(row.status(), i == 5 || i == 250 ? ProjectStatus::transcribed : ProjectStatus::ready);
            QVERIFY(!row.hasLoadError());
        }
        QCOMPARE(library.projects()[200].state.sourcePath, m_dir->filePath(u"p200 moved.mov"_s));
        QCOMPARE(library.outputLanguage(ProjectId::fromText(french)), u"fr"_s);
        QCOMPARE(library.data(library.index(5), ProjectLibrary::OutputLanguageRole), QVariant(u"en"_s));
        // A healed source and a changed status are no reason to write the index at start-up. No
        // entry was dropped, so no save is expected.
        QVERIFY(m_saves.isEmpty());
    }

    void theLaterStartedOfTwoOpensWins()
    {
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               std::ref(loader));
        auto first = library.openProject(u"/p"_s);
        auto second = library.openProject(u"/p"_s);
        // Two opens of one folder are not merged into one load; both reach the loader.
        QCOMPARE(loader.pending.size(), 2);

        // The second load finishes first and carries sequence 2. The first then arrives with
        // sequence 1, so it is older than what the row shows. Its caller is told that it was
        // cancelled, although the load itself succeeded, and the index is saved once and not
        // twice.
        loader.finish(1, snapshot(u"/p"_s, u"10:00:00"_s, 2, u"second read"_s));
        const auto won = test::await(std::move(second));
        QVERIFY(won.ok());
        loader.finish(0, snapshot(u"/p"_s, u"10:00:00"_s, 1, u"first read"_s));
        const auto lost = test::await(std::move(first));
        QVERIFY(!lost.ok());
        QVERIFY(lost.error().isCancelled());

        QCOMPARE(names(library.projects()), QStringList{u"second read"_s});
        QCOMPARE(m_saves.size(), 1);
    }

    void aFailedOpenChangesNothing()
    {
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               std::ref(loader));
        auto open = library.openProject(u"/p"_s);
        // A real failure must stay distinct from a cancelled open: the caller gets the store's own
        // description. No error row is added for the folder, unlike at start-up, where the index
        // had already listed it.
        loader.finish(0, ProjectFailure(ProjectStoreError::noProjectAtPath(u"/p"_s)));
        const auto result = test::await(std::move(open));
        QVERIFY(!result.ok());
        QVERIFY(!result.error().isCancelled());
        QCOMPARE(result.error().description(),
                 u"no project at /p: neither project.app.json nor edit.edl.json present"_s);
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(m_saves.isEmpty());
    }

    void sequencesDecideWhatIsApplied()
    {
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        // Sequence 0 is never newer than nothing.
        test::await(library.add(snapshot(u"/p"_s, u"10:00:00"_s, 0, u"zero"_s)));
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(m_saves.isEmpty());

        test::await(library.add(snapshot(u"/p"_s, u"10:00:00"_s, 5, u"five"_s)));
        // Sequence 4 arrives after 5 has been applied, so it is passed over and the row keeps the
        // name "five".
        test::await(library.add(snapshot(u"/p"_s, u"10:00:00"_s, 4, u"four"_s)));
        QCOMPARE(names(library.projects()), QStringList{u"five"_s});
        // Without a sequence a snapshot always applies.
        test::await(library.add(snapshot(u"/p"_s, u"10:00:00"_s, std::nullopt, u"fresh"_s)));
        QCOMPARE(names(library.projects()), QStringList{u"fresh"_s});
        // Four snapshots were handed in, but just "five" and "fresh" were applied, and those are
        // the two that saved the index.
        QCOMPARE(m_saves.size(), 2);
    }

    void aRereadNeverMovesARowBack()
    {
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        test::await(library.add(snapshot(u"/p"_s, u"12:00:00"_s, 1)));
        // The newer read replaces the contents, as the name shows, but its earlier time does not:
        // the row stays at 12:00 and does not sink to 09:00.
        test::await(library.add(snapshot(u"/p"_s, u"09:00:00"_s, 2, u"reread"_s)));
        QCOMPARE(names(library.projects()), QStringList{u"reread"_s});
        QCOMPARE(library.projects()[0].state.lastOpenedAt, libraryAt(u"12:00:00"_s));
    }

    void aReadReplacingAnErrorRowTakesItsOwnTime()
    {
        const QString empty = m_dir->filePath(u"empty_edit"_s);
        QVERIFY(QDir().mkpath(empty));
        QCOMPARE(
            m_index->save({IndexEntry(empty, u"empty"_s, libraryAt(u"12:00:00"_s), ProjectStatus::ready)})
                .result(),
            std::nullopt);
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        test::await(library.loadFromCache());
        QVERIFY(library.projects()[0].hasLoadError());

        // The 12:00 on the error row came from the index, not from a read of the project. The
        // first good read therefore brings its own 08:00, where a healthy row would have kept the
        // later time.
        test::await(library.add(snapshot(empty, u"08:00:00"_s, std::nullopt, u"healed"_s)));
        QCOMPARE(library.projects()[0].state.lastOpenedAt, libraryAt(u"08:00:00"_s));
        QVERIFY(!library.projects()[0].hasLoadError());
    }

    void equalTimesKeepTheirOrder()
    {
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        test::await(library.add(snapshot(u"/a"_s, u"10:00:00"_s, std::nullopt)));
        test::await(library.add(snapshot(u"/b"_s, u"10:00:00"_s, std::nullopt)));
        test::await(library.add(snapshot(u"/c"_s, u"11:00:00"_s, std::nullopt)));
        test::await(library.add(snapshot(u"/d"_s, u"10:00:00"_s, std::nullopt)));
        // /c is newest and goes first. The other three share 10:00 and stay in the order they were
        // added, so /d lands behind /b. The saved index has to follow the same order, or ties
        // would change places at the next start.
        QCOMPARE(ids(library.projects()), (QStringList{u"/c"_s, u"/a"_s, u"/b"_s, u"/d"_s}));
        QStringList saved;
        for (const IndexEntry &entry : std::as_const(m_saves.last()))
            saved.append(entry.editDirPath);
        QCOMPARE(saved, ids(library.projects()));
    }

    void aStaleReimportStillBringsItsRowForward()
    {
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        test::await(library.add(snapshot(u"/a"_s, u"10:00:00"_s, 3, u"a"_s)));
        test::await(library.add(snapshot(u"/b"_s, u"11:00:00"_s, 4)));
        m_saves.clear();

        // Sequence 2 is older than the 3 already applied, so the contents are ignored and the name
        // stays "a". The time 12:00 is later than the row's 10:00 and is still taken, which lifts
        // /a above /b at 11:00. What comes back is the updated row, not the snapshot.
        const Project moved = test::await(library.add(snapshot(u"/a"_s, u"12:00:00"_s, 2, u"older read"_s)));
        QCOMPARE(ids(library.projects()), (QStringList{u"/a"_s, u"/b"_s}));
        QCOMPARE(moved.state.displayName, u"a"_s);
        QCOMPARE(moved.state.lastOpenedAt, libraryAt(u"12:00:00"_s));
        QCOMPARE(m_saves.size(), 1);

        // Not later: nothing moves, nothing is written.
        test::await(library.add(snapshot(u"/b"_s, u"11:00:00"_s, 1)));
        QCOMPARE(m_saves.size(), 1);
    }

    void aStaleSnapshotWithoutARowChangesNothing()
    {
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               {});
        // The recording saver keeps this row out of the index file, which is why the load below
        // finds nothing listed.
        test::await(library.add(snapshot(u"/c"_s, u"10:00:00"_s, 5)));
        // Start-up with an empty index drops the row; the folder's applied read stays known.
        test::await(library.loadFromCache());
        QCOMPARE(library.rowCount(), 0);
        m_saves.clear();

        // Sequence 3 is behind the 5 applied earlier, so the snapshot is stale, and there is no
        // row left to bring forward. The caller gets its own project back, but the list and the
        // index stay as they are.
        const Project returned = test::await(library.add(snapshot(u"/c"_s, u"13:00:00"_s, 3, u"c"_s)));
        QCOMPARE(returned.state.displayName, u"c"_s);
        QCOMPARE(library.rowCount(), 0);
        QVERIFY(m_saves.isEmpty());
    }

    void openReturnsTheLoadedProjectNotTheMergedRow()
    {
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               std::ref(loader));
        test::await(library.add(snapshot(u"/p"_s, u"12:00:00"_s, std::nullopt)));
        auto open = library.openProject(u"/p"_s);
        // The read says 09:00 and the row already says 12:00. The caller is given the project as
        // it was read, while the row keeps the later time.
        loader.finish(0, snapshot(u"/p"_s, u"09:00:00"_s, 1));
        const auto opened = test::await(std::move(open));
        QVERIFY(opened.ok());
        QCOMPARE(opened.value().state.lastOpenedAt, libraryAt(u"09:00:00"_s));
        QCOMPARE(library.projects()[0].state.lastOpenedAt, libraryAt(u"12:00:00"_s));
    }

    void aRefreshThatChangesNothingRedrawsNothing()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s));
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QVERIFY(test::await(library.openProject(dir)).ok());
        // The spies are made after the first open, whose own signals would otherwise be counted.
        // The refresh then reads the same files again and must find nothing to announce.
        QSignalSpy changed(&library, &ProjectLibrary::projectsChanged);
        QSignalSpy reset(&library, &QAbstractItemModel::modelReset);
        const auto refreshed = test::await(library.refresh(library.projects()[0]));
        QVERIFY(refreshed.ok());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);
    }

    void theCheckIsAskedAroundTheLoad()
    {
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, recordingSaver(),
                               std::ref(loader));
        bool current = false;
        const auto check = [&current] { return current; };

        // With the check false from the start, the open is cancelled before a load is even
        // requested.
        QVERIFY(test::await(library.openProject(u"/p"_s, check)).error().isCancelled());
        QVERIFY(loader.requested.isEmpty());

        current = true;
        // openProject() asks the check and calls the loader before it returns. That is why the
        // flag can be turned false on the next line and the load still exists to be finished. The
        // check is asked again when the result arrives, and the result is then thrown away.
        auto open = library.openProject(u"/p"_s, check);
        current = false;
        loader.finish(0, snapshot(u"/p"_s, u"10:00:00"_s, 1));
        QVERIFY(test::await(std::move(open)).error().isCancelled());
        QCOMPARE(library.rowCount(), 0);

        current = true;
        auto applied = library.openProject(u"/p"_s, check);
        // This is load 1, not 2, because the open that was refused at the start made no load.
        loader.finish(1, snapshot(u"/p"_s, u"10:00:00"_s, 2));
        QVERIFY(test::await(std::move(applied)).ok());
        QCOMPARE(library.rowCount(), 1);
    }

    void aMovedSourceIsHealedFromItsBookmark()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        QVERIFY(test::writeFile(dir + u"/edit.edl.json"_s, cutNaming(u"talk.mov"_s)));
        // The sidecar and the cut both still name talk.mov. Only the bookmark leads to the new
        // name.
        QVERIFY(QFile::rename(m_dir->filePath(u"talk.mov"_s), m_dir->filePath(u"talk renamed.mov"_s)));

        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        const auto opened = test::await(library.openProject(dir));
        QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().description()));
        QCOMPARE(opened.value().state.sourcePath, m_dir->filePath(u"talk renamed.mov"_s));
        QVERIFY(opened.value().edl);
        // The project state holds the full path, while the cut keeps the bare file name it had
        // before, in its new form.
        QCOMPARE(opened.value().edl->source.path, u"talk renamed.mov"_s);
        QCOMPARE(library.projects()[0].state.sourcePath, m_dir->filePath(u"talk renamed.mov"_s));
        // Reads the cut again from disk, to show that the repair was written and not just applied
        // to the row in memory.
        QCOMPARE(CutDocument::readNow(support::EditFolder::holding(dir + u"/edit.edl.json"_s))
                     .result()
                     ->source.path,
                 u"talk renamed.mov"_s);
    }

    // The approval covers the source's file name: a repair to a new name withdraws it, and the
    // row says so until a load finds the cut approved again; a move under the same name keeps it.
    void aHealToANewNameWithdrawsTheApproval_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("withdrawn");
        QTest::newRow("renamed") << u"talk renamed.mov"_s << true;
        QTest::newRow("moved, same name") << u"moved/talk.mov"_s << false;
    }
    void aHealToANewNameWithdrawsTheApproval()
    {
        QFETCH(QString, target);
        QFETCH(bool, withdrawn);
        const auto bookmarks = std::make_shared<test::FakeBookmarks>();
        // The override has to be in place before makeProject(), so that the bookmark stored in the
        // project is one the fake can resolve. It lasts until the end of the test, which covers
        // the opens below.
        const SandboxScope::ProviderOverride useFakes(bookmarks);
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        QVERIFY(test::writeFile(dir + u"/edit.edl.json"_s, approvedCut(u"talk.mov"_s)));
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(library.projects()[0].status(), ProjectStatus::approved);

        // The second data row moves the video into a folder that does not exist yet. For the first
        // row the folder is already there, and mkpath() succeeds all the same.
        QVERIFY(QDir().mkpath(QFileInfo(m_dir->filePath(target)).path()));
        QVERIFY(QFile::rename(m_dir->filePath(u"talk.mov"_s), m_dir->filePath(target)));
        // The file was really moved, but the fake does not follow it by itself. It has to be told
        // where the old bookmark leads now.
        bookmarks->resolutions.insert(test::FakeBookmarks::bookmarkFor(m_dir->filePath(u"talk.mov"_s)),
                                      ResolvedBookmark{m_dir->filePath(target), true});
        // Expected for the renamed video only. An expected message that never comes fails the
        // test, so it must not be announced for the plain move.
        if (withdrawn)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"withdrew the cut's approval"_s));
        const auto opened = test::await(library.openProject(dir));
        QVERIFY(opened.ok());
        const Project row = library.projects()[0];
        QCOMPARE(row.state.sourcePath, m_dir->filePath(target));
        // A withdrawn approval takes the status back to proposed, not to ready. The same fact must
        // then agree in the project state, in the cut's audit, in the library's answer and in the
        // model role.
        QCOMPARE(row.status(), withdrawn ? ProjectStatus::proposed : ProjectStatus::approved);
        QCOMPARE(row.state.approved, !withdrawn);
        QCOMPARE(row.edl->audit.hasSourceBoundApproval(), !withdrawn);
        QCOMPARE(library.approvalWithdrawn(lumvarde::project::ProjectId::fromText(dir)), withdrawn);
        QCOMPARE(library.data(library.index(0), ProjectLibrary::ApprovalWithdrawnRole).toBool(), withdrawn);
        if (!withdrawn)
            return;

        // The next refresh does not bring the approval back, nor forget why it went.
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(library.projects()[0].status(), ProjectStatus::proposed);
        QVERIFY(library.approvalWithdrawn(lumvarde::project::ProjectId::fromText(dir)));
        // Approved again: the notice has done its work.
        QVERIFY(test::writeFile(dir + u"/edit.edl.json"_s, approvedCut(target)));
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(library.projects()[0].status(), ProjectStatus::approved);
        QVERIFY(!library.approvalWithdrawn(lumvarde::project::ProjectId::fromText(dir)));
    }

    // Two reads of one project cross the repair that withdrew its approval. The read the repair did
    // not see still holds the approval and the old name; landing last, it neither brings the
    // approval back nor forgets why it went.
    void aReadFromBeforeTheRepairKeepsTheWithdrawal_data()
    {
        QTest::addColumn<bool>("readBeforeTheRename");
        QTest::newRow("read before the rename") << true;
        QTest::newRow("read after the repair's own read") << false;
    }
    void aReadFromBeforeTheRepairKeepsTheWithdrawal()
    {
        QFETCH(bool, readBeforeTheRename);
        const auto bookmarks = std::make_shared<test::FakeBookmarks>();
        const SandboxScope::ProviderOverride useFakes(bookmarks);
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        QVERIFY(test::writeFile(dir + u"/edit.edl.json"_s, approvedCut(u"talk.mov"_s)));
        const ProjectId id = ProjectId::fromText(dir);
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, {},
                               std::ref(loader));
        auto first = library.openProject(dir);
        // The results come from the real store, so they carry the store's own sequence numbers.
        // These follow the order in which the reads are made here, not the order in which the
        // opens were started.
        loader.finish(0, m_store->loadProjectSnapshot(dir).result());
        QVERIFY(test::await(std::move(first)).ok());
        QCOMPARE(library.projects()[0].status(), ProjectStatus::approved);

        // Load 1 belongs to the late open and load 2 to the repair. The loader holds both back, so
        // the test can choose when each folder read happens and which one lands first.
        auto late = library.openProject(dir);
        auto repair = library.openProject(dir);
        std::optional<LoadResult> lateRead;
        // Made before the repair's read, this one gets the lower sequence and is stale on arrival.
        // Made after it, further down, it gets the higher one and is applied, although its open
        // was started first.
        if (readBeforeTheRename)
            lateRead = m_store->loadProjectSnapshot(dir).result();
        QVERIFY(QFile::rename(m_dir->filePath(u"talk.mov"_s), m_dir->filePath(u"talk renamed.mov"_s)));
        bookmarks->resolutions.insert(test::FakeBookmarks::bookmarkFor(m_dir->filePath(u"talk.mov"_s)),
                                      ResolvedBookmark{m_dir->filePath(u"talk renamed.mov"_s), true});
        // Both reads are made before the repair is carried out. Even the one taken later therefore
        // still sees the old file name and the approval in the cut.
        const LoadResult repairRead = m_store->loadProjectSnapshot(dir).result();
        if (!readBeforeTheRename)
            lateRead = m_store->loadProjectSnapshot(dir).result();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"withdrew the cut's approval"_s));
        loader.finish(2, repairRead);
        QVERIFY(test::await(std::move(repair)).ok());
        QVERIFY(library.approvalWithdrawn(id));
        loader.finish(1, *lateRead);
        // The read taken after the repair's own is the newer one and lands; the older one does not.
        QCOMPARE(test::await(std::move(late)).ok(), !readBeforeTheRename);

        // Both data rows end in the same state. When the late read is refused the row simply
        // stays, and when it lands the old name and the approval it carries must not come through.
        const Project row = library.projects()[0];
        QCOMPARE(row.state.sourcePath, m_dir->filePath(u"talk renamed.mov"_s));
        QCOMPARE(row.status(), ProjectStatus::proposed);
        QVERIFY(!row.state.approved);
        QVERIFY(!row.edl->audit.hasSourceBoundApproval());
        QVERIFY(library.approvalWithdrawn(id));
    }

    void aSourceInPlaceIsLeftAlone()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        // The project has a bookmark, but the video is still where the sidecar says. The open must
        // then leave the sidecar's bytes as they are.
        const QByteArray sidecar = test::readFile(dir + u"/project.app.json"_s);
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(test::readFile(dir + u"/project.app.json"_s), sidecar);
    }

    void aRefusedHealLeavesTheProjectAsLoaded()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        QVERIFY(QFile::rename(m_dir->filePath(u"talk.mov"_s), m_dir->filePath(u"moved.mov"_s)));
        const QUuid run = QUuid::createUuid();
        // Claims the folder for another run, so the repair is refused when it wants to write. The
        // video has moved, but the project still opens, with the old path.
        project::EDLWriteGate::claim(dir, run);
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        // The words <private> are part of the expected text: the log line must not show the paths.
        QTest::ignoreMessage(QtCriticalMsg, "autoHealIfNeeded: relink to <private> failed: <private>");
        const auto opened = test::await(library.openProject(dir));
        // The gate is reached through static calls, so the claim would outlast this test.
        // Releasing it before the checks keeps a failing check from leaving it behind, and the
        // second open needs the gate free for its repair.
        project::EDLWriteGate::release(dir, run);
        QVERIFY(opened.ok());
        QCOMPARE(opened.value().state.sourcePath, m_dir->filePath(u"talk.mov"_s));

        // The row says why, until a later load links the video.
        const QModelIndex row = library.index(0);
        // The model role and the direct question have to give the same text, and that text has to
        // include the gate's own reason for refusing.
        QCOMPARE(library.relinkError(lumvarde::project::ProjectId::fromText(dir)),
                 library.data(row, ProjectLibrary::RelinkErrorRole).toString());
        QVERIFY(library.relinkError(lumvarde::project::ProjectId::fromText(dir))
                    .contains(project::EDLWriteGate::refusalText()));
        QVERIFY(library.roleNames().value(ProjectLibrary::RelinkErrorRole) == "relinkError");
        // Clearing the error changes what the row shows, so the second open has to announce it to
        // the views.
        QSignalSpy changed(&library, &ProjectLibrary::dataChanged);
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(library.relinkError(lumvarde::project::ProjectId::fromText(dir)), QString());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(library.projects()[0].state.sourcePath, m_dir->filePath(u"moved.mov"_s));
    }

    void aCheckThatTurnsFalseStopsTheHeal()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s), true);
        QVERIFY(QFile::rename(m_dir->filePath(u"talk.mov"_s), m_dir->filePath(u"moved.mov"_s)));
        const QByteArray sidecar = test::readFile(dir + u"/project.app.json"_s);
        ControlledLoader loader;
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants, {},
                               std::ref(loader));
        bool current = true;
        auto open = library.openProject(dir, [&current] { return current; });
        // The open was started while the check was true. Turning it false before the load finishes
        // means the result is refused before the repair, which would otherwise have rewritten the
        // sidecar with the new path.
        current = false;
        loader.finish(0, m_store->loadProjectSnapshot(dir).result());
        QVERIFY(test::await(std::move(open)).error().isCancelled());
        QCOMPARE(test::readFile(dir + u"/project.app.json"_s), sidecar);
        QCOMPARE(library.rowCount(), 0);
    }

    // Every road by which a row comes in reads its language on the store's worker, never on the
    // GUI thread, and the row carries it.
    void theRowCarriesItsLanguageReadOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<QByteArray>("cleanTranscript");
        QTest::addColumn<QString>("language");
        // The region is cut off: "en-US" becomes "en" here, and "es_ES" becomes "es" in the import
        // row. That row has nothing but a cleaned transcript, so the language must be found there
        // as well.
        QTest::newRow("start-up") << u"start-up"_s << QByteArray(R"({"language": "en-US", "words": []})")
                                  << QByteArray() << u"en"_s;
        QTest::newRow("open") << u"open"_s << QByteArray(R"({"words": [], "language": "fr"})") << QByteArray()
                              << u"fr"_s;
        QTest::newRow("import") << u"import"_s << QByteArray() << QByteArray(R"({"language": "es_ES"})")
                                << u"es"_s;
        QTest::newRow("no transcript")
            << u"open"_s << QByteArray() << QByteArray() << lumvarde::assistant::OutputLanguage::uiLanguage();
        // The JSON breaks off in the middle. It is treated like a missing transcript and gives the
        // interface's language, not an error.
        QTest::newRow("unreadable transcript") << u"open"_s << QByteArray("{\"language\": ") << QByteArray()
                                               << lumvarde::assistant::OutputLanguage::uiLanguage();
    }

    void theRowCarriesItsLanguageReadOffTheGuiThread()
    {
        QFETCH(QString, road);
        QFETCH(QByteArray, transcript);
        QFETCH(QByteArray, cleanTranscript);
        QFETCH(QString, language);
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s));
        if (!transcript.isEmpty())
            QVERIFY(test::writeFile(dir + u"/transcript.json"_s, transcript));
        if (!cleanTranscript.isEmpty())
            QVERIFY(test::writeFile(dir + u"/transcript.clean.json"_s, cleanTranscript));
        QCOMPARE(m_index->save({IndexEntry(dir, u"talk"_s, libraryAt(u"10:00:00"_s), ProjectStatus::ready)})
                     .result(),
                 std::nullopt);

        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        QList<QThread *> readers;
        // Wraps the real lookup and notes the thread it ran on. The list is filled on the worker
        // and looked at here only after the load has been awaited.
        library.setLanguageReader([&readers](const QString &editDir) {
            readers.append(QThread::currentThread());
            return lumvarde::assistant::OutputLanguage::resolve(editDir);
        });
        if (road == u"start-up"_s)
            test::await(library.loadFromCache());
        else if (road == u"open"_s)
            QVERIFY(test::await(library.openProject(dir)).ok());
        else
            test::await(library.add(m_store->loadProjectSnapshot(dir).result().value()));

        QCOMPARE(library.rowCount(), 1);
        // One read per row brought in. The questions asked of the library below must be answered
        // from the row.
        QCOMPARE(readers.size(), 1);
        QVERIFY(readers[0] != QThread::currentThread());
        QCOMPARE(library.outputLanguage(lumvarde::project::ProjectId::fromText(dir)), language);
        QCOMPARE(library.data(library.index(0), ProjectLibrary::OutputLanguageRole), QVariant(language));
    }

    // The language goes with the read that is applied: a later read of a changed transcript
    // redraws the row, and asking the row reads nothing.
    void theLanguageFollowsTheAppliedRead()
    {
        const QString dir = makeProject(u"talk"_s, libraryAt(u"10:00:00"_s));
        QVERIFY(test::writeFile(dir + u"/transcript.json"_s, R"({"language": "en"})"));
        ProjectLibrary library(*m_store, *m_index, ProjectSourceScopes::shared(), m_grants);
        int reads = 0;
        library.setLanguageReader([&reads](const QString &editDir) {
            ++reads;
            return lumvarde::assistant::OutputLanguage::resolve(editDir);
        });
        QVERIFY(test::await(library.openProject(dir)).ok());
        QCOMPARE(library.outputLanguage(lumvarde::project::ProjectId::fromText(dir)), u"en"_s);

        QVERIFY(test::writeFile(dir + u"/transcript.json"_s, R"({"language": "de"})"));
        // The file already says "de", but nothing has loaded the project again, so the row answers
        // with the language of its last applied read and the count stays at 1.
        QCOMPARE(library.outputLanguage(lumvarde::project::ProjectId::fromText(dir)), u"en"_s);
        QCOMPARE(reads, 1);
        // Made after the first open, so it counts what the refresh causes: one dataChanged for the
        // one row whose language changed.
        QSignalSpy redrawn(&library, &QAbstractItemModel::dataChanged);
        QVERIFY(test::await(library.refresh(library.projects()[0])).ok());
        QCOMPARE(reads, 2);
        QCOMPARE(library.outputLanguage(lumvarde::project::ProjectId::fromText(dir)), u"de"_s);
        QCOMPARE(library.data(library.index(0), ProjectLibrary::OutputLanguageRole), QVariant(u"de"_s));
        QCOMPARE(redrawn.size(), 1);
        // An id the library does not list answers in the interface's language.
        QCOMPARE(library.outputLanguage(lumvarde::project::ProjectId::fromText(u"/nowhere"_s)),
                 lumvarde::assistant::OutputLanguage::uiLanguage());
    }

private:
    // Keeps the list of each save and reports success at once through a finished future. The index
    // file is not touched, so a later loadFromCache() still sees what was on disk before.
    ProjectLibrary::IndexSaver recordingSaver()
    {
        return [this](QList<IndexEntry> entries) {
            m_saves.append(entries);
            return QtFuture::makeReadyFuture<IndexCache::SaveResult>(std::nullopt);
        };
    }

    // A project folder "<name>_edit" with its sidecar, and a source file "<name>.mov" beside it,
    // remembered by a bookmark when asked.
    QString makeProject(const QString &name, const QDateTime &openedAt, bool withBookmark = false)
    {
        // The video lies beside the project folder, not inside it: talk.mov next to talk_edit.
        const QString source = m_dir->filePath(name + u".mov"_s);
        test::writeFile(source, "frames of " + name.toUtf8());
        const QString dir = m_dir->filePath(name + u"_edit"_s);
        std::optional<QByteArray> bookmark;
        // The video has been written by now, so the bookmark is made for a file that exists.
        if (withBookmark)
            bookmark = SandboxScope::makeBookmark(source, SandboxAccessMode::direct);
        const auto failure =
            m_store->write(ProjectState::imported(name, source, dir, openedAt, bookmark)).result();
        // QVERIFY leaves with a plain return, which a function with a result cannot use. A failed
        // write is therefore just logged, and the calling test goes on to its own checks.
        if (failure)
            qWarning() << "fixture:" << describe(*failure);
        return dir;
    }

    // The cut, approved for the source under `name`.
    static QByteArray approvedCut(const QString &name)
    {
        QByteArray cut = cutNaming(name);
        // The approval is spliced in as text after the proposed_by line. If the data file no
        // longer had exactly that text, nothing would be replaced and the cut would stay
        // unapproved. The size of 14 bytes is that of "frames of talk", which makeProject() writes
        // for a project named "talk"; another name length needs another number.
        return cut.replace("\"proposed_by\": \"helpers.cut_decision\",",
                           "\"proposed_by\": \"helpers.cut_decision\", \"approved_by\": \"ann\", "
                           "\"approved_digest\": \"sha256:" +
                               QByteArray(64, 'b') +
                               "\", \"source_fingerprint\": [{\"role\": \"source\", \"name\": \"" +
                               name.toUtf8() +
                               "\", \"size_bytes\": 14, \"duration_s\": 10.0, \"algorithm\": \"sha256\", "
                               "\"sha256\": \"" +
                               QByteArray(64, 'a') + "\"}],");
    }

    static QByteArray cutNaming(const QString &source)
    {
        // Takes the cut from the shared test data and puts the given name wherever
        // /videos/talk.mov stands. The name goes in unescaped, so it must not contain quotes or
        // backslashes.
        QByteArray cut =
            test::readFile(QStringLiteral(LUMVARDE_SOURCE_DIR "/tests/project/data/cut.edl.json"));
        return cut.replace("/videos/talk.mov", source.toUtf8());
    }

    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<IndexCache> m_index;
    std::unique_ptr<ProjectStore> m_store;
    // Not rebuilt by init(): this one store of grants is shared by the tests for as long as the
    // test object lives.
    lumvarde::project::SandboxGrantStore m_grants{lumvarde::project::SandboxAccessMode::direct, std::nullopt};
    // One inner list per save, each holding the complete index as it was handed over, so last() is
    // the newest state.
    QList<QList<IndexEntry>> m_saves;
};

LUMVARDE_TEST(ProjectLibraryTest)
#include "ProjectLibraryTest.moc"
