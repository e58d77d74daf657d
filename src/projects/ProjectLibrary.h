#pragma once

#include "project/Project.h"
#include "project/ProjectSourceScopes.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "project/SourceRelinkService.h"
#include "projects/IndexCache.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumvarde::projects {

// Why an open of a project gave no row: the folder could not be read, or the load was dropped
// (overtaken by a newer read of the folder, or the caller's check turned false).
struct LibraryOpenError
{
    enum class Kind { cancelled, loadFailed };

    Kind kind = Kind::cancelled;
    std::optional<project::ProjectFailure> failure; // loadFailed only

    [[nodiscard]] static LibraryOpenError cancelled() { return {Kind::cancelled, std::nullopt}; }
    [[nodiscard]] static LibraryOpenError loadFailed(project::ProjectFailure failure)
    {
        return {Kind::loadFailed, std::move(failure)};
    }
    [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
    [[nodiscard]] QString description() const;
};

// The list of projects behind the sidebar, most recently opened first. One instance, made by the
// application store at launch over the shared ProjectStore, the projects index and the shared
// source scopes; it lives on the GUI thread and is the only writer of its rows.
//
// Every load it makes carries the store's read number, and a load whose number is not higher
// than the last one applied for the same edit folder is dropped, so loads that finish out of
// order never put older contents in a row. Every load it makes itself (start-up, open, refresh)
// first repairs a source video that moved, when its bookmark finds it again; the looking and the
// rewriting happen on the store's worker, and a repair that fails is shown in the row's
// relinkError. After each change
// it applies, it rewrites the projects index; a failed write is ignored.
//
// The async operations are coroutines: co_await them. Keep the library alive while they run; one
// that outlives its library ends as cancelled without touching anything.
class ProjectLibrary : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application store owns the project library.")
    Q_PROPERTY(int count READ count NOTIFY projectsChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the edit folder's path
        DisplayNameRole,
        StatusRole,      // the status's raw text
        StatusLabelRole, // the status's label
        LastOpenedAtRole,
        SourcePathRole,
        LoadErrorRole, // empty unless the row is an error row
        HasLoadErrorRole,
        ExportFailedRole,      // the last export failed and the project is not rendered
        RelinkErrorRole,       // why the moved source video could not be linked again; empty when it could
        ApprovalWithdrawnRole, // see approvalWithdrawn()
        OutputLanguageRole,    // see outputLanguage()
    };

    using Loader =
        std::function<QFuture<project::ProjectResult<project::ProjectSnapshot>>(const QString &editDir)>;
    using IndexSaver = std::function<QFuture<IndexCache::SaveResult>(QList<IndexEntry> entries)>;
    using Check = std::function<bool()>;
    // The language the assistants answer in about the project in an edit folder; it reads files.
    using LanguageReader = std::function<QString(const QString &editDir)>;
    using OpenResult = project::Result<project::Project, LibraryOpenError>;
    // How the start-up read loads a folder; it runs on the store's worker.
    using StartUpReader =
        std::function<project::ProjectResult<project::ProjectSnapshot>(const QString &editDir)>;

    // Without a saver the entries go to index.save(); without a loader projects are loaded with
    // store.loadProjectSnapshot(). The store, index, scopes and grant store (which a relink of a
    // moved source registers its new bookmark with) must outlive the library.
    ProjectLibrary(project::ProjectStore &store, IndexCache &index,
                   project::ProjectSourceScopes &sourceScopes, project::SandboxGrantStore &grantStore,
                   IndexSaver saveIndex, Loader loadProject, QObject *parent = nullptr);
    ProjectLibrary(project::ProjectStore &store, IndexCache &index,
                   project::ProjectSourceScopes &sourceScopes, project::SandboxGrantStore &grantStore,
                   QObject *parent = nullptr);

    [[nodiscard]] const QList<project::Project> &projects() const { return m_projects; }
    [[nodiscard]] int count() const { return int(m_projects.size()); }
    [[nodiscard]] project::ProjectStore &store() const { return m_store; }
    [[nodiscard]] project::SandboxGrantStore &grantStore() const { return m_grantStore; }
    // The first row with that edit-folder path.
    [[nodiscard]] std::optional<project::Project> project(const project::ProjectId &id) const;

    // Once at start-up: reads the index, then reads the listed folders on the store's worker in
    // chunks (each folder with its stale work folders swept, its source looked for and its
    // language read in the same turn) and shows each chunk's rows as it comes. A folder that
    // exists but cannot be read becomes an error row; an entry whose folder is gone is dropped and
    // the index rewritten without it.
    QCoro::Task<> loadFromCache();
    // After an import, with the snapshot the import read. Returns the row's project.
    QCoro::Task<project::Project> add(project::ProjectSnapshot snapshot);
    // Loads the folder and applies it. Returns the loaded project (not the merged row, whose
    // last-opened time may be later); cancelled when a newer read of the folder was applied.
    QCoro::Task<OpenResult> openProject(QString editDir);
    QCoro::Task<OpenResult> refresh(project::Project project);
    // As openProject(), applied only while `whileCurrent` still answers true; it is asked before
    // the load, after it, and before the row is replaced.
    QCoro::Task<OpenResult> openProject(QString editDir, Check whileCurrent);

    // Why the project's moved source video could not be linked again to where its bookmark found
    // it (the row says so until a later load finds the source or links it); empty otherwise.
    [[nodiscard]] QString relinkError(const project::ProjectId &id) const { return m_relinkErrors.value(id); }
    // Whether a relink of the project's source (this library's, an import's or the review's) withdrew
    // the cut's approval, its file name having changed, and no load since found the cut approved.
    [[nodiscard]] bool approvalWithdrawn(const project::ProjectId &id) const
    {
        return m_approvalWithdrawn.contains(id);
    }
    void setApprovalWithdrawn(const project::ProjectId &id, bool withdrawn);
    // The language the assistants answer in about the project (its transcript's, else the
    // interface's), read with the row on the store's worker whenever a load is applied, so a
    // selection never reads the transcript. The interface's language for a row read without one
    // (an error row, or an id the library does not list).
    [[nodiscard]] QString outputLanguage(const project::ProjectId &id) const;
    // Replaces how the language is read (by default assistant::OutputLanguage::resolve); it runs
    // on the store's worker.
    void setLanguageReader(LanguageReader reader) { m_readLanguage = std::move(reader); }
    // Replaces how the start-up read loads a folder (by default the store's own load).
    void setStartUpReader(StartUpReader reader) { m_readAtStartUp = std::move(reader); }

    // A row for an index entry whose folder exists but could not be loaded.
    [[nodiscard]] static project::Project errorProject(const IndexEntry &entry, const QString &loadError);
    // Later last-opened first; rows with equal times keep their order.
    [[nodiscard]] static QList<project::Project> sortedByRecency(QList<project::Project> projects);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // The rows changed; never emitted for an assignment of an equal list.
    void projectsChanged();

private:
    // One index entry as the start-up read found it on the store's worker.
    struct StartUpRead
    {
        enum class Outcome { loaded, unreadable, absentVolume, gone };
        IndexEntry entry;
        Outcome outcome = Outcome::gone;
        std::optional<project::ProjectSnapshot> snapshot; // loaded
        project::SourceAvailability availability;         // loaded
        QString language;                                 // loaded
        QString reason;                                   // unreadable
    };
    // Worker side: reads the entries one after another.
    [[nodiscard]] static QList<StartUpRead> readAtStartUp(project::ProjectStore &store,
                                                          const QList<IndexEntry> &entries,
                                                          const StartUpReader &read,
                                                          const LanguageReader &readLanguage);
    QFuture<QList<StartUpRead>> queueStartUpChunk(QList<IndexEntry> entries);
    // The error row of an entry read without a project; none for a folder that is gone.
    [[nodiscard]] static std::optional<project::ProjectSnapshot> unloadedRow(const StartUpRead &read);
    void applyStartUpChunk(const QList<project::ProjectSnapshot> &collected,
                           const QHash<project::ProjectId, QString> &languages,
                           QSet<project::ProjectId> &loadedIds);
    // Worker side: whether the project's source is where it was, or where its bookmark leads.
    [[nodiscard]] static project::SourceAvailability evaluateSource(const project::ProjectState &state);
    // Applies what evaluateSource() found: the relink error, and a relink when it is healable.
    QCoro::Task<project::Project> healFrom(project::Project project,
                                           project::SourceAvailability availability);
    bool upsert(const project::ProjectSnapshot &snapshot, const QString &language);
    QCoro::Task<QString> readLanguage(QString editDir);
    QCoro::Task<OpenResult> open(QString editDir, Check whileCurrent);
    [[nodiscard]] project::Project mergedForRow(project::Project project) const;
    QCoro::Task<project::Project> autoHealIfNeeded(project::Project project);
    QCoro::Task<> persistIndex();
    void assign(QList<project::Project> projects);
    void setRelinkError(const project::ProjectId &id, const QString &error);
    void setOutputLanguage(const project::ProjectId &id, const QString &language);
    // Tells the views that one role of the project's rows changed.
    void redrawRole(const project::ProjectId &id, Role role);

    project::ProjectStore &m_store;
    IndexCache &m_index;
    project::ProjectSourceScopes &m_sourceScopes;
    project::SandboxGrantStore &m_grantStore;
    IndexSaver m_saveIndex;
    Loader m_loadProject;
    LanguageReader m_readLanguage;
    StartUpReader m_readAtStartUp;
    QList<project::Project> m_projects;
    // Per edit folder, why its last relink failed.
    QHash<project::ProjectId, QString> m_relinkErrors;
    // Edit folders whose approval a relink withdrew.
    QSet<project::ProjectId> m_approvalWithdrawn;
    // Per edit folder, the output language read with its applied row.
    QHash<project::ProjectId, QString> m_outputLanguages;
    // Per edit folder, the read number of the newest load applied; only grows.
    QHash<project::ProjectId, std::uint64_t> m_appliedReadSequences;
};

} // namespace lumvarde::projects
