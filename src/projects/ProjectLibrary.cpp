/*
 * Holds the list of projects as a Qt list model, newest first, and fills it from the index at
 * start-up, from opens and from imports. An open reads the folder, relinks a moved source, reads
 * the output language, then puts the row in the list and saves the index. Project files are read
 * on the store's worker, while rows change on the model's own thread. Since each co_await lets
 * other loads run, the coroutines check a guard before they touch members again, and read sequence
 * numbers decide which of two reads of one project wins. Relink errors, withdrawn approvals and
 * languages are kept beside the rows, by project id.
 */
#include "projects/ProjectLibrary.h"

#include "assistant/OutputLanguage.h"
#include "execution/Run.h"
#include "project/SandboxGrantStore.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::projects {

using project::Project;
using project::ProjectId;
using project::ProjectSnapshot;
using project::ProjectState;

// A set failure is a failed load; without one the error stands for a cancelled open.
QString LibraryOpenError::description() const
{
    if (failure)
        return project::describe(*failure);
    return u"the load was cancelled"_s;
}

// An empty saver or loader is replaced by one that calls the given index or store. Those defaults
// and the members hold references, so the store, index, scopes and grant store must outlive the
// library.
ProjectLibrary::ProjectLibrary(project::ProjectStore &store, IndexCache &index,
                               project::ProjectSourceScopes &sourceScopes,
                               project::SandboxGrantStore &grantStore, IndexSaver saveIndex,
                               Loader loadProject, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_index(index), m_sourceScopes(sourceScopes),
      m_grantStore(grantStore), m_saveIndex(std::move(saveIndex)), m_loadProject(std::move(loadProject))
{
    if (!m_saveIndex)
        m_saveIndex = [&index](QList<IndexEntry> entries) { return index.save(std::move(entries)); };
    if (!m_loadProject)
        m_loadProject = [&store](const QString &editDir) { return store.loadProjectSnapshot(editDir); };
    m_readLanguage = [](const QString &editDir) { return assistant::OutputLanguage::resolve(editDir); };
}

ProjectLibrary::ProjectLibrary(project::ProjectStore &store, IndexCache &index,
                               project::ProjectSourceScopes &sourceScopes,
                               project::SandboxGrantStore &grantStore, QObject *parent)
    : ProjectLibrary(store, index, sourceScopes, grantStore, {}, {}, parent)
{
}

std::optional<Project> ProjectLibrary::project(const ProjectId &id) const
{
    const auto it =
        std::find_if(m_projects.cbegin(), m_projects.cend(), [&](const Project &p) { return p.id() == id; });
    if (it == m_projects.cend())
        return std::nullopt;
    return *it;
}

// Builds a row from the index entry alone, for a project whose folder could not be read. The index
// holds no creation date, so lastOpenedAt serves for both; it also keeps the row at its usual
// place in the order.
Project ProjectLibrary::errorProject(const IndexEntry &entry, const QString &loadError)
{
    ProjectState state;
    state.schemaVersion = 1;
    state.displayName = entry.displayName;
    state.sourcePath = QString();
    state.editDirPath = entry.editDirPath;
    state.createdAt = entry.lastOpenedAt;
    state.lastOpenedAt = entry.lastOpenedAt;
    state.status = entry.status;
    state.hasEDL = false;
    state.approved = false;
    return Project{state, std::nullopt, loadError};
}

// The sort is stable, so projects opened at the same moment keep their order and do not swap
// places on each update.
QList<Project> ProjectLibrary::sortedByRecency(QList<Project> projects)
{
    std::stable_sort(projects.begin(), projects.end(), [](const Project &a, const Project &b) {
        return a.state.lastOpenedAt > b.state.lastOpenedAt;
    });
    return projects;
}

// Makes the given list the model's rows with the smallest signal that fits. The same ids in the
// same order give dataChanged for the rows that differ; an added, removed or moved row gives a
// full reset. An equal list emits nothing, so projectsChanged means a real change.
void ProjectLibrary::assign(QList<Project> projects)
{
    if (projects == m_projects)
        return;
    const bool sameRows = projects.size() == m_projects.size() &&
                          std::equal(projects.cbegin(), projects.cend(), m_projects.cbegin(),
                                     [](const Project &a, const Project &b) { return a.id() == b.id(); });
    if (sameRows) {
        // Same rows in the same order: redraw only the rows that changed, keeping the view's place.
        const QList<Project> previous = std::exchange(m_projects, std::move(projects));
        for (qsizetype row = 0; row < m_projects.size(); ++row) {
            if (!(m_projects[row] == previous[row]))
                Q_EMIT dataChanged(index(int(row)), index(int(row)));
        }
    } else {
        beginResetModel();
        m_projects = std::move(projects);
        endResetModel();
    }
    Q_EMIT projectsChanged();
}

// Keeps the later of two opening times, so a read made before the last open cannot push the row
// down. With 12:00 in the row and 11:00 in the read, the row stays at 12:00. The time of an error
// row is ignored, as it came from the index and not from a read of the project.
Project ProjectLibrary::mergedForRow(Project project) const
{
    const auto existing = this->project(project.id());
    if (existing && !existing->hasLoadError() && existing->state.lastOpenedAt > project.state.lastOpenedAt)
        project.state.lastOpenedAt = existing->state.lastOpenedAt;
    return project;
}

// Puts a read project in the list, or returns false and changes nothing when a read at least as
// new was already applied. With 7 applied, reads 5 and 7 are refused and 8 is taken. A snapshot
// without a sequence, such as a newly created project, is not compared and is taken.
bool ProjectLibrary::upsert(const ProjectSnapshot &snapshot, const QString &language)
{
    const ProjectId key = snapshot.project.id();
    if (snapshot.readSequence) {
        const std::uint64_t applied = m_appliedReadSequences.value(key, 0);
        if (*snapshot.readSequence <= applied)
            return false;
        m_appliedReadSequences.insert(key, *snapshot.readSequence);
    }
    // A cut approved again answers the notice of the approval a relink withdrew. Only a row that
    // is taken counts: a read older than the relink's write still saw the old approval. Said
    // before the row changes, so a review the new row opens does not repeat the notice.
    if (snapshot.project.state.approved)
        setApprovalWithdrawn(key, false);
    const Project row = mergedForRow(snapshot.project);
    // The row's source scope is held before the row is shown, so it is already in place when views
    // react to the signals.
    m_sourceScopes.hold(row);
    QList<Project> next = m_projects;
    const auto it = std::find_if(next.begin(), next.end(), [&](const Project &p) { return p.id() == key; });
    if (it != next.end())
        *it = row;
    else
        next.append(row);
    assign(sortedByRecency(std::move(next)));
    // Set after the row is in the list: redrawRole looks the id up among the rows and would find
    // nothing for a new project.
    setOutputLanguage(key, language);
    return true;
}

// Saves the rows as they stand at the call. The entries are gathered and the saver is copied
// before the await, and no member is used after it, so this needs no guard.
QCoro::Task<> ProjectLibrary::persistIndex()
{
    QList<IndexEntry> entries;
    entries.reserve(m_projects.size());
    for (const Project &project : std::as_const(m_projects))
        entries.append(IndexEntry(project.state));
    // The index is a cache: a failed write leaves the rows as they are and the next change retries.
    const IndexSaver saver = m_saveIndex;
    const auto saved = saver(std::move(entries));
    co_await saved;
}

// Does nothing when the mark already has the wanted value. Otherwise the set changes first and the
// signal follows, so a view that asks data() at once gets the new value.
void ProjectLibrary::setApprovalWithdrawn(const ProjectId &id, bool withdrawn)
{
    if (m_approvalWithdrawn.contains(id) == withdrawn)
        return;
    if (withdrawn)
        m_approvalWithdrawn.insert(id);
    else
        m_approvalWithdrawn.remove(id);
    redrawRole(id, ApprovalWithdrawnRole);
}

// Redraws one role of the project's row. An id with no row emits nothing; the value stays stored
// and shows once the row appears.
void ProjectLibrary::redrawRole(const ProjectId &id, Role role)
{
    for (qsizetype row = 0; row < m_projects.size(); ++row) {
        if (m_projects[row].id() == id)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {role});
    }
}

void ProjectLibrary::setOutputLanguage(const ProjectId &id, const QString &language)
{
    const auto it = m_outputLanguages.constFind(id);
    if (it != m_outputLanguages.cend() && *it == language)
        return;
    m_outputLanguages.insert(id, language);
    redrawRole(id, OutputLanguageRole);
}

// An empty text clears the error. A missing entry reads as an empty string, which makes clearing
// an error that was never set a no-op.
void ProjectLibrary::setRelinkError(const ProjectId &id, const QString &error)
{
    if (m_relinkErrors.value(id) == error)
        return;
    if (error.isEmpty())
        m_relinkErrors.remove(id);
    else
        m_relinkErrors.insert(id, error);
    redrawRole(id, RelinkErrorRole);
}

// Static, with everything it needs taken from the state, so it can run on the store's worker
// without touching the library. It asks the file system, so it should not be called on the GUI
// thread.
project::SourceAvailability ProjectLibrary::evaluateSource(const ProjectState &state)
{
    using namespace project;
    return SourceRelinkService::evaluate(
        state.sourcePath, state.sourceBookmark, state.sourceIdentity,
        [](const QString &path) { return !path.isEmpty() && QFileInfo::exists(path); },
        [](const QByteArray &bookmark) {
            return SandboxScope::resolveBookmark(bookmark, SandboxAccessMode::direct);
        },
        &SourceRelinkService::identity);
}

QCoro::Task<Project> ProjectLibrary::autoHealIfNeeded(Project project)
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    // Whether the source is still where it was asks the file system and the mount table: on the
    // store's worker.
    const auto evaluating = m_store.runInOrder([state = project.state] { return evaluateSource(state); });
    // The lambda took a copy of the state, so the worker does not share the project with this
    // coroutine.
    const project::SourceAvailability availability = co_await evaluating;
    if (!guard.still())
        co_return project;
    auto healing = healFrom(std::move(project), availability);
    co_return co_await std::move(healing);
}

// Acts on an availability found earlier on the worker. An available source clears an old relink
// error, a healable one is relinked to its resolved path, and for the other kinds the project
// comes back unchanged, with an earlier error kept. The caller puts the returned project in the
// list; only the notices are set here.
QCoro::Task<Project> ProjectLibrary::healFrom(Project project, project::SourceAvailability availability)
{
    using namespace project;
    const execution::RunGuard guard = execution::RunGuard::of(this);
    if (availability.kind == SourceAvailability::Kind::available)
        setRelinkError(project.id(), QString());
    if (availability.kind != SourceAvailability::Kind::healable)
        co_return project;

    const QString resolved = availability.resolvedPath;
    auto relinking = SourceRelinkService::relink(project.state, resolved, m_store, SandboxAccessMode::direct,
                                                 m_grantStore);
    auto outcome = co_await std::move(relinking);
    if (!guard.still())
        co_return project;
    // A failed relink does not fail the open: the project is returned as it was read, with the
    // reason shown under its row.
    if (!outcome) {
        qCCritical(Log::library()).noquote()
            << "autoHealIfNeeded: relink to" << Log::priv(QFileInfo(resolved).fileName())
            << "failed:" << Log::priv(describe(outcome.error()));
        //: Under a project in the library: its video moved, was found again, but the project could
        //: not be pointed at it; %1 is the reason
        setRelinkError(
            project.id(),
            tr("The moved video was found but could not be linked again: %1").arg(describe(outcome.error())));
        co_return project;
    }
    setRelinkError(project.id(), QString());
    // Brings the local copy in line with what the relink wrote, so the row shows the new source
    // without another read from disk.
    SourceRelinkService::applyOutcome(project, outcome.value(), resolved);
    if (outcome.value().result.approvalWithdrawn) {
        qCWarning(Log::library()) << "autoHealIfNeeded: the relink to"
                                  << Log::priv(QFileInfo(resolved).fileName())
                                  << "withdrew the cut's approval: the file name changed";
        setApprovalWithdrawn(project.id(), true);
    }
    co_return project;
}

// The reader is copied into the job, so the worker does not go through the library's member while
// it runs.
QCoro::Task<QString> ProjectLibrary::readLanguage(QString editDir)
{
    const auto reading = m_store.runInOrder([read = m_readLanguage, editDir] { return read(editDir); });
    co_return co_await reading;
}

// Falls back to the language resolved without a folder when none has been read for this project
// yet.
QString ProjectLibrary::outputLanguage(const ProjectId &id) const
{
    const auto it = m_outputLanguages.constFind(id);
    return it != m_outputLanguages.cend() ? *it : assistant::OutputLanguage::resolve(std::nullopt);
}

QCoro::Task<ProjectLibrary::OpenResult> ProjectLibrary::openProject(QString editDir)
{
    return open(std::move(editDir), {});
}

// Reads the project again from its folder; of the given project only the folder path is used, so
// changes made to that copy do not reach the row.
QCoro::Task<ProjectLibrary::OpenResult> ProjectLibrary::refresh(Project project)
{
    return open(project.state.editDirPath, {});
}

QCoro::Task<ProjectLibrary::OpenResult> ProjectLibrary::openProject(QString editDir, Check whileCurrent)
{
    return open(std::move(editDir), std::move(whileCurrent));
}

// The one road for opens and refreshes. The guard is asked after each await that is followed by
// use of a member; whileCurrent is the caller's own test of whether the result is still wanted,
// and an empty one counts as yes. A cancelled result means the list did not take this read, though
// a relink on the way may already have been written.
QCoro::Task<ProjectLibrary::OpenResult> ProjectLibrary::open(QString editDir, Check whileCurrent)
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    const auto current = [&whileCurrent] { return !whileCurrent || whileCurrent(); };
    if (!current())
        co_return LibraryOpenError::cancelled();
    const auto loading = m_loadProject(editDir);
    auto loaded = co_await loading;
    if (!guard.still())
        co_return LibraryOpenError::cancelled();
    // A load failure is reported even if the caller has meanwhile moved on, since the caller's
    // check comes after it.
    if (!loaded)
        co_return LibraryOpenError::loadFailed(loaded.error());
    if (!current())
        co_return LibraryOpenError::cancelled();
    ProjectSnapshot snapshot = std::move(loaded).value();
    auto healing = autoHealIfNeeded(std::move(snapshot.project));
    snapshot.project = co_await std::move(healing);
    if (!guard.still())
        co_return LibraryOpenError::cancelled();
    auto reading = readLanguage(snapshot.project.editDirPath());
    const QString language = co_await std::move(reading);
    // The order matters: the guard comes first because upsert uses members, and upsert comes last
    // because it changes the list. A read overtaken by a newer one also ends as cancelled.
    if (!guard.still() || !current() || !upsert(snapshot, language))
        co_return LibraryOpenError::cancelled();
    // The caller gets its project once the index write has finished. The result is the project as
    // read; its row may carry a later opening time, kept by mergedForRow.
    co_await persistIndex();
    co_return snapshot.project;
}

// Lists the project of an import and returns what the list holds for it. When upsert refuses the
// snapshot because a newer read was applied, the existing row wins and at most its opening time is
// moved forward.
QCoro::Task<Project> ProjectLibrary::add(ProjectSnapshot snapshot)
{
    if (snapshot.approvalWithdrawn)
        setApprovalWithdrawn(snapshot.project.id(), true);
    else if (snapshot.project.state.approved)
        setApprovalWithdrawn(snapshot.project.id(), false);
    const execution::RunGuard guard = execution::RunGuard::of(this);
    auto reading = readLanguage(snapshot.project.editDirPath());
    const QString language = co_await std::move(reading);
    if (!guard.still())
        co_return snapshot.project;
    if (upsert(snapshot, language)) {
        co_await persistIndex();
        co_return snapshot.project;
    }
    const auto row = project(snapshot.project.id());
    if (!row)
        co_return snapshot.project;
    // An error row, or one opened at the same time or later, is returned untouched and the index
    // is not written.
    if (row->hasLoadError() || !(snapshot.project.state.lastOpenedAt > row->state.lastOpenedAt))
        co_return *row;

    // A re-import brings its row forward even when its read lost the race to another load.
    Project updated = *row;
    updated.state.lastOpenedAt = snapshot.project.state.lastOpenedAt;
    QList<Project> next = m_projects;
    // The search cannot fail: the row was found just above, and no await lies between in which it
    // could have gone.
    const auto it =
        std::find_if(next.begin(), next.end(), [&](const Project &p) { return p.id() == updated.id(); });
    *it = updated;
    assign(sortedByRecency(std::move(next)));
    co_await persistIndex();
    co_return updated;
}

namespace {

// Folders read in one turn of the store's worker. The first turn is short, so the first rows show
// at once; the later ones are longer, so a large library costs few hand-overs to the GUI thread.
constexpr qsizetype kFirstChunk = 16;
// With 300 entries the chunks are 16, 128, 128 and 28.
constexpr qsizetype kChunk = 128;

} // namespace

// Runs within one turn of the store's worker and gives one result per entry, in the order of the
// index. It is static and gets its readers as arguments, so it touches no library state. Entries
// that fail are sorted into three cases: the folder is there but unreadable, its disk is absent,
// or it is gone.
QList<ProjectLibrary::StartUpRead> ProjectLibrary::readAtStartUp(project::ProjectStore &store,
                                                                 const QList<IndexEntry> &entries,
                                                                 const StartUpReader &read,
                                                                 const LanguageReader &readLanguage)
{
    QList<StartUpRead> reads;
    reads.reserve(entries.size());
    for (const IndexEntry &entry : entries) {
        StartUpRead done;
        done.entry = entry;
        // What a step killed during the last session left behind goes first: it may be gigabytes.
        (void)store.removeStaleWorkFoldersNow(entry.editDirPath);
        auto loaded = read(entry.editDirPath);
        if (loaded) {
            ProjectSnapshot snapshot = std::move(loaded).value();
            // A cut of a newer contract may hold decisions this build would misread: the row says
            // so rather than showing a status nobody can act on here.
            if (snapshot.project.edl && snapshot.project.edl->isNewerThanBuild()) {
                done.outcome = StartUpRead::Outcome::unreadable;
                done.reason =
                    project::describe(project::EDLFailure(project::EDLWriteError::contractNewerThanBuild(
                        snapshot.project.edl->audit.contractVersion.value_or(QString()),
                        project::EDL::contractVersion())));
            } else {
                done.outcome = StartUpRead::Outcome::loaded;
                // The source check and the language are done here too, so the GUI side needs no
                // further worker turn for a project whose source has not moved.
                done.availability = evaluateSource(snapshot.project.state);
                done.language = readLanguage(snapshot.project.editDirPath());
                done.snapshot = std::move(snapshot);
            }
        } else if (project::ProjectStore::editDirExistsNow(entry.editDirPath)) {
            done.outcome = StartUpRead::Outcome::unreadable;
            done.reason = project::describe(loaded.error());
        } else if (store.editDirOnAbsentVolumeNow(entry.editDirPath)) {
            // An unplugged disk takes its projects away only for a while: keep the entry as it is.
            done.outcome = StartUpRead::Outcome::absentVolume;
        } else {
            done.outcome = StartUpRead::Outcome::gone;
        }
        reads.append(std::move(done));
    }
    return reads;
}

// Everything the job needs is copied or moved into it, except the store, which is held by
// reference. Without a reader set, it uses the store's direct read, as the job already runs on the
// store's worker.
QFuture<QList<ProjectLibrary::StartUpRead>> ProjectLibrary::queueStartUpChunk(QList<IndexEntry> entries)
{
    project::ProjectStore &store = m_store;
    StartUpReader read = m_readAtStartUp;
    if (!read)
        read = [&store](const QString &editDir) { return store.loadProjectSnapshotNow(editDir); };
    return m_store.runInOrder(
        [&store, entries = std::move(entries), read = std::move(read), language = m_readLanguage] {
            return readAtStartUp(store, entries, read, language);
        });
}

// Fills the list from the index at start-up while opens and imports may go on. Each chunk is read
// on the worker, healed here and merged into the list as it is at that moment. Rows that vanished
// from the index are removed only after the last chunk, when all loaded ids are known.
QCoro::Task<> ProjectLibrary::loadFromCache()
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    // Taken before the first await, so rows added during the load can be told from those that were
    // there before it.
    QSet<ProjectId> startingIds;
    for (const Project &project : std::as_const(m_projects))
        startingIds.insert(project.id());

    const auto reading = m_index.load();
    const QList<IndexEntry> entries = co_await reading;
    if (!guard.still())
        co_return;

    // The folders are read in chunks, one turn of the store's worker each, and each chunk is
    // shown as it comes. The next chunk is queued before the last one is awaited, so the worker
    // never idles, and an open or import asked meanwhile waits for at most two chunks.
    QList<QList<IndexEntry>> chunks;
    // The last chunk is cut to what is left, as mid stops at the end of the list; the position may
    // then pass the end, which ends the loop.
    for (qsizetype at = 0; at < entries.size();) {
        const qsizetype size = chunks.isEmpty() ? kFirstChunk : kChunk;
        chunks.append(entries.mid(at, size));
        at += size;
    }
    QList<QFuture<QList<StartUpRead>>> queued;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, chunks.size()); ++i)
        queued.append(queueStartUpChunk(chunks[i]));

    QSet<ProjectId> loadedIds;
    bool droppedEntry = false;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QFuture<QList<StartUpRead>> chunk = queued[i];
        QList<StartUpRead> reads = co_await chunk;
        if (!guard.still())
            co_return;
        // The first two chunks were queued before the loop, so after chunk 0 arrives chunk 2 joins
        // chunk 1, and queued[i] exists for each turn of the loop.
        if (i + 2 < chunks.size())
            queued.append(queueStartUpChunk(chunks[i + 2]));

        QList<ProjectSnapshot> collected;
        QHash<ProjectId, QString> languages;
        for (StartUpRead &read : reads) {
            if (read.outcome != StartUpRead::Outcome::loaded) {
                // Unreadable folders and absent disks still give a row; only a folder that is gone
                // gives none and leads to the index being rewritten at the end.
                if (std::optional<ProjectSnapshot> row = unloadedRow(read))
                    collected.append(std::move(*row));
                else
                    droppedEntry = true;
                continue;
            }
            ProjectSnapshot snapshot = std::move(*read.snapshot);
            if (snapshot.project.state.approved)
                setApprovalWithdrawn(snapshot.project.id(), false);
            // Only a healable source makes this wait for the store. Other loads can change the
            // list meanwhile, so the chunk is compared with the rows only once all its projects
            // are healed.
            auto healing = healFrom(std::move(snapshot.project), read.availability);
            snapshot.project = co_await std::move(healing);
            if (!guard.still())
                co_return;
            languages.insert(snapshot.project.id(), read.language);
            collected.append(std::move(snapshot));
        }
        applyStartUpChunk(collected, languages, loadedIds);
    }

    // Rows listed before the start-up read that the index no longer names go; rows that imports
    // and opens brought in meanwhile stay.
    QList<Project> rows;
    rows.reserve(m_projects.size());
    for (const Project &current : std::as_const(m_projects)) {
        if (loadedIds.contains(current.id()) || !startingIds.contains(current.id()))
            rows.append(current);
    }
    if (rows.size() != m_projects.size())
        assign(std::move(rows));
    // The most recently opened are held last, so they are the last to give way.
    for (qsizetype i = m_projects.size() - 1; i >= 0; --i)
        m_sourceScopes.hold(m_projects[i]);

    // The index is written from the rows, so this waits until all chunks are in the list. Without
    // a dropped entry the file is left alone.
    if (droppedEntry)
        co_await persistIndex();
}

// Turns a project that was not loaded into an error row, or into none when its folder is gone. The
// snapshot carries no read sequence, so it cannot replace a row that came from a real read.
std::optional<ProjectSnapshot> ProjectLibrary::unloadedRow(const StartUpRead &read)
{
    if (read.outcome == StartUpRead::Outcome::unreadable) {
        qCWarning(Log::library()) << "project could not be read:" << Log::priv(read.entry.editDirPath)
                                  << Log::priv(read.reason);
        return ProjectSnapshot{errorProject(read.entry, read.reason), std::nullopt};
    }
    if (read.outcome == StartUpRead::Outcome::absentVolume) {
        qCInfo(Log::library()) << "project is on a disk that is not connected:"
                               << Log::priv(read.entry.editDirPath);
        //: Why a project of the library cannot be read now
        const QString reason =
            QCoreApplication::translate("ProjectLibrary", "the disk that holds it is not connected");
        return ProjectSnapshot{errorProject(read.entry, reason), std::nullopt};
    }
    return std::nullopt;
}

// Merges one chunk into the list in a single turn, without an await. It works on a copy, notes
// which rows changed and which are new, then picks the gentlest way to tell the view: changed rows
// and an insert at the end, or a new sort through assign.
void ProjectLibrary::applyStartUpChunk(const QList<ProjectSnapshot> &collected,
                                       const QHash<ProjectId, QString> &languages, QSet<ProjectId> &loadedIds)
{
    // Applied in one turn against the list as it is now: imports and opens made while the folders
    // were read keep their rows, and a load overtaken by them gives way.
    QHash<ProjectId, qsizetype> rowOf;
    // The row numbers stay valid through the loop because known rows are replaced in place and new
    // ones are gathered apart.
    rowOf.reserve(m_projects.size());
    for (qsizetype row = 0; row < m_projects.size(); ++row)
        rowOf.insert(m_projects[row].id(), row);
    const auto listed = [&](const ProjectId &key) -> std::optional<Project> {
        const auto it = rowOf.constFind(key);
        return it == rowOf.cend() ? std::nullopt : std::optional(m_projects[*it]);
    };

    QList<Project> next = m_projects;
    QList<qsizetype> changedRows;
    QList<Project> added;
    for (const ProjectSnapshot &snapshot : collected) {
        const ProjectId key = snapshot.project.id();
        const std::optional<Project> existing = listed(key);
        std::optional<Project> row;
        if (snapshot.readSequence) {
            // The same rule as in upsert: with 4 applied for this project, a read numbered 3 or 4
            // leaves the existing row as it is.
            if (*snapshot.readSequence > m_appliedReadSequences.value(key, 0)) {
                m_appliedReadSequences.insert(key, *snapshot.readSequence);
                m_outputLanguages.insert(key, languages.value(key));
                row = snapshot.project;
                if (existing && !existing->hasLoadError() &&
                    existing->state.lastOpenedAt > row->state.lastOpenedAt)
                    row->state.lastOpenedAt = existing->state.lastOpenedAt;
            } else {
                row = existing;
            }
        } else if (m_appliedReadSequences.contains(key) && existing) {
            row = existing;
        } else {
            if (languages.contains(key))
                m_outputLanguages.insert(key, languages.value(key));
            row = snapshot.project;
        }
        // There is no row when a newer read was applied but its project is no longer listed; it is
        // not brought back. An id already handled is skipped, so an entry named twice in the index
        // gives one row.
        if (!row || loadedIds.contains(key))
            continue;
        // Recorded even when the existing row was kept, or the clean-up after the last chunk would
        // remove it.
        loadedIds.insert(key);
        if (existing) {
            const qsizetype at = rowOf.value(key);
            if (!(next[at] == *row)) {
                next[at] = std::move(*row);
                changedRows.append(at);
            }
        } else {
            added.append(std::move(*row));
        }
    }
    if (changedRows.isEmpty() && added.isEmpty())
        return;

    added = sortedByRecency(std::move(added));
    // New rows may go at the end when the newest of them is not newer than the last row shown.
    // With the last row at 10:00, a first new row of 09:00 or 10:00 fits, while 11:00 calls for a
    // sort.
    const bool appendsInOrder = m_projects.isEmpty() || added.isEmpty() ||
                                !(added.first().state.lastOpenedAt > m_projects.last().state.lastOpenedAt);
    // A changed row may have a new opening time, so the order is checked again; equal times count
    // as sorted.
    const bool orderKept = changedRows.isEmpty() ||
                           std::is_sorted(next.cbegin(), next.cend(), [](const Project &a, const Project &b) {
                               return a.state.lastOpenedAt > b.state.lastOpenedAt;
                           });
    if (!appendsInOrder || !orderKept) {
        next.append(added);
        assign(sortedByRecency(std::move(next)));
        return;
    }
    // The index lists the projects newest first, so a chunk's rows usually go below those shown:
    // the view keeps its place and makes delegates only for what comes into sight.
    m_projects = std::move(next);
    for (const qsizetype row : std::as_const(changedRows))
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    if (!added.isEmpty()) {
        // The range is inclusive and must be announced before the rows are appended: with 16 rows
        // shown and 128 added it runs from 16 to 143.
        beginInsertRows({}, int(m_projects.size()), int(m_projects.size() + added.size() - 1));
        m_projects.append(std::move(added));
        endInsertRows();
    }
    Q_EMIT projectsChanged();
}

// A list has no children, so a valid parent gives 0, as Qt expects of a flat model.
int ProjectLibrary::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_projects.size());
}

QVariant ProjectLibrary::data(const QModelIndex &index, int role) const
{
    // Rejects an invalid index, one beyond the rows and one with a parent, so the access by row
    // below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Project &project = m_projects.at(index.row());
    switch (role) {
    case IdRole:
        return project.id().text();
    case Qt::DisplayRole:
    case DisplayNameRole:
        return project.state.displayName;
    case StatusRole:
        return lumvarde::support::rawValue(project.status());
    case StatusLabelRole:
        return project::displayLabel(project.status());
    case LastOpenedAtRole:
        return project.state.lastOpenedAt;
    case SourcePathRole:
        return project.state.sourcePath;
    case LoadErrorRole:
        return project.loadError.value_or(QString());
    case HasLoadErrorRole:
        return project.hasLoadError();
    case ExportFailedRole:
        return project.failedExport().has_value();
    case RelinkErrorRole:
        // The relink error, the withdrawn mark and the language come from the maps beside the
        // rows, which is why their setters redraw the role themselves.
        return m_relinkErrors.value(project.id());
    case ApprovalWithdrawnRole:
        return m_approvalWithdrawn.contains(project.id());
    case OutputLanguageRole:
        return outputLanguage(project.id());
    default:
        return {};
    }
}

// These names are how QML delegates reach the roles, so a new role needs a line here as well as a
// case in data(). The map replaces Qt's default names.
QHash<int, QByteArray> ProjectLibrary::roleNames() const
{
    return {
        {IdRole, "projectId"},
        {DisplayNameRole, "displayName"},
        {StatusRole, "status"},
        {StatusLabelRole, "statusLabel"},
        {LastOpenedAtRole, "lastOpenedAt"},
        {SourcePathRole, "sourcePath"},
        {LoadErrorRole, "loadError"},
        {HasLoadErrorRole, "hasLoadError"},
        {ExportFailedRole, "exportFailed"},
        {RelinkErrorRole, "relinkError"},
        {ApprovalWithdrawnRole, "approvalWithdrawn"},
        {OutputLanguageRole, "outputLanguage"},
    };
}

} // namespace lumvarde::projects

#include "moc_ProjectLibrary.cpp"
