#pragma once

#include "project/EDL.h"
#include "project/EDLErrors.h"
#include "project/Project.h"
#include "project/ProjectState.h"
#include "project/VolumeIdentity.h"
#include "support/SerialWorker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

namespace lumvarde::project {

// Why the store could not give a project or a sidecar. The description is the text to show.
struct ProjectStoreError
{
    Q_DECLARE_TR_FUNCTIONS(ProjectStoreError)

public:
    enum class Kind {
        forwardIncompatible, // the sidecar was written by a newer Lumvarde
        noProjectAtPath,     // the folder holds neither a sidecar nor a cut
        sidecarDecodeFailed, // the sidecar is not a sidecar this build can read
    };

    Kind kind = Kind::sidecarDecodeFailed;
    std::int64_t found = 0;     // forwardIncompatible: the file's schemaVersion
    std::int64_t supported = 0; // forwardIncompatible: this build's
    QString path;               // noProjectAtPath: the folder
    QString detail;             // sidecarDecodeFailed: what the reader found wrong

    [[nodiscard]] static ProjectStoreError forwardIncompatible(std::int64_t found, std::int64_t supported);
    [[nodiscard]] static ProjectStoreError noProjectAtPath(QString path);
    [[nodiscard]] static ProjectStoreError sidecarDecodeFailed(QString detail);

    [[nodiscard]] QString description() const;
    friend bool operator==(const ProjectStoreError &, const ProjectStoreError &) = default;
};

// A file or folder the store could not read, create, move or write; the text names it and gives
// the system's reason.
using ProjectFileError = TextFailure<TextFailureKind::projectFile>;

// A change handed to ProjectStore::mutate that refused to apply; its text is the caller's own.
using ProjectChangeError = TextFailure<TextFailureKind::projectChange>;

// Every way a store operation can fail; the cut's own failures are passed on unchanged.
using ProjectFailure = std::variant<ProjectStoreError, ProjectFileError, ProjectChangeError, EDLFailure>;

[[nodiscard]] QString describe(const ProjectFailure &failure);

template <typename T> using ProjectResult = Result<T, ProjectFailure>;

// The one reader and writer of project sidecars (project.app.json), and the one place that turns
// an edit folder into a Project row.
//
// Every operation runs in order on the store's single worker thread, so one operation finishes
// before the next begins: a mutation's read, change and write never interleave with another
// store operation, and of two mutations of one folder the later works on the result of the
// earlier. Operations return a QFuture at once; callers co_await it (QCoroFuture) and, in a
// QObject, check their QPointer guard afterwards. Operations queued by one thread run in the
// order they were called. Blocking on a future (result(), waitForFinished()) only waits: the
// work never runs on the waiting thread.
//
// Guarantees:
// - A sidecar is written whole through ".project.app.json.<UUID>.tmp" in the same folder and a
//   rename; a failed write leaves the previous file as it was and no temporary file behind.
// - A sidecar of a newer format is never replaced or changed: reads, loads, mutations and writes
//   end with ProjectStoreError::forwardIncompatible and leave its bytes alone.
// - A sidecar that cannot be read or decoded is never lost: it is moved aside as
//   "project.app.json.unreadable-<UTC stamp>" before a rebuilt one takes its place.
// - The folder a sidecar lies in is the project's folder. A sidecar copied from another folder
//   (whose editDirPath names that other folder) is read with editDirPath corrected to the folder
//   it lies in, and the next write stores the corrected path; nothing is ever written into the
//   folder the stale path names.
// - Every project load takes the next number of one counter shared by all folders, even a load
//   that fails; a higher number always means files read later.
//
// Folders are taken through paths::canonicalFolderPath.
class ProjectStore
{
public:
    ProjectStore();
    // Waits for queued operations to finish.
    ~ProjectStore();
    ProjectStore(const ProjectStore &) = delete;
    ProjectStore &operator=(const ProjectStore &) = delete;

    // The application's store; lives until the process exits.
    [[nodiscard]] static ProjectStore &shared();

    // A change to a loaded state. It runs on the store's thread and must not wait. Return a
    // ProjectChangeError to refuse; nothing is written then.
    using Change = std::function<std::optional<ProjectChangeError>(ProjectState &)>;

    // Reads the folder's sidecar, applies `change` and writes the result into that same folder
    // (every mutation writes, changed or not); the result is the written state, whose
    // editDirPath names the folder. Without a sidecar, or with one that cannot be read (it is
    // moved aside before the write), the change applies to `startingFrom`; without that either,
    // a missing sidecar gives none and an unreadable one its failure, and nothing is written. A sidecar of a
    // newer format always ends the mutation with forwardIncompatible. The folder is created when missing.
    // `change` may also return nothing, e.g.
    //     store.mutate(dir, std::nullopt, [](ProjectState &s) { s.lastRenderError.reset(); });
    template <typename F>
    QFuture<ProjectResult<std::optional<ProjectState>>>
    mutate(const QString &editDir, std::optional<ProjectState> startingFrom, F change)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<F &, ProjectState &>>) {
            return mutateWith(editDir, std::move(startingFrom),
                              Change([change = std::move(change)](
                                         ProjectState &state) mutable -> std::optional<ProjectChangeError> {
                                  change(state);
                                  return std::nullopt;
                              }));
        } else {
            return mutateWith(editDir, std::move(startingFrom), Change(std::move(change)));
        }
    }

    // As mutate() without a state to start from, for a change that must not be lost while the
    // project cannot be read: when the folder holds no sidecar now (it was moved away, its disk is
    // not connected), the change is kept, in this process, and made before anything else the next
    // time a load or a mutation of the folder finds its sidecar. The result is then none.
    QFuture<ProjectResult<std::optional<ProjectState>>> mutateOrKeep(const QString &editDir, Change change);

    // Runs `work` on the store's worker, in order with every store operation: for file work of a
    // folder that must not interleave with its sidecar's (the rewrites of a relink). `work` must
    // not wait.
    template <typename Work> auto runInOrder(Work work) -> QFuture<std::invoke_result_t<Work &>>
    {
        return m_worker.run(std::move(work));
    }

    // Writes the state as the sidecar of the folder its editDirPath names, creating the folder
    // when missing. None when written; otherwise why not, with the old file untouched.
    QFuture<std::optional<ProjectFailure>> write(ProjectState state);

    // Writes the first sidecar into a folder just made for it. The folder must exist and be a
    // folder itself, not a link, up to the moment the file is in place.
    QFuture<std::optional<ProjectFailure>> writeNewProject(ProjectState state);

    // The folder's sidecar as stored (status, hasEDL and approved as last written, editDirPath
    // corrected to the folder), or none when the folder has no sidecar.
    QFuture<ProjectResult<std::optional<ProjectState>>> readSidecar(const QString &editDir);

    // Loads the folder as a row: the cut decoded and checked, a missing or unreadable sidecar
    // rebuilt from the cut and written, the status, hasEDL and approved derived from the folder.
    // Fails with the cut's own failure, ProjectStoreError::noProjectAtPath for a folder with
    // neither file, or the sidecar's failure when there is no cut to rebuild it from.
    QFuture<ProjectResult<Project>> loadProject(const QString &editDir);
    // The same, with the number of this read.
    QFuture<ProjectResult<ProjectSnapshot>> loadProjectSnapshot(const QString &editDir);

    // Removes the engine's work folders in the edit folder that a killed step left behind (see
    // workfolders::removeStale); the names removed.
    QFuture<QStringList> removeStaleWorkFolders(const QString &editDir);

    // Whether a folder exists at the path.
    QFuture<bool> editDirExists(const QString &path);
    // Whether a missing folder may only be on a disk that is not connected now (see
    // VolumeIdentity::isOnAbsentVolume); such a project is not gone.
    QFuture<bool> editDirOnAbsentVolume(const QString &path);
    // The mount tables that decision reads (tests point them elsewhere). Set before first use.
    void setVolumeTables(VolumeIdentity::SystemTables tables) { m_volumeTables = std::move(tables); }

    // --- The same, for work already on the store's worker (handed to runInOrder) ---

    // loadProjectSnapshot's read, taking the next read number.
    [[nodiscard]] ProjectResult<ProjectSnapshot> loadProjectSnapshotNow(const QString &editDir);
    [[nodiscard]] QStringList removeStaleWorkFoldersNow(const QString &editDir) const;
    [[nodiscard]] static bool editDirExistsNow(const QString &path);
    [[nodiscard]] bool editDirOnAbsentVolumeNow(const QString &path) const;

    // --- Stateless parts, callable from any thread ---

    // The sidecar's bytes as a state, behind the version gate: a missing or non-integer
    // schemaVersion or a malformed file is sidecarDecodeFailed, a version above the current one
    // forwardIncompatible, one below it sidecarDecodeFailed ("unknown schemaVersion 0").
    [[nodiscard]] static Result<ProjectState, ProjectStoreError> decodeAndMigrate(const QByteArray &bytes);
    // The sidecar's text form: pretty-printed, keys sorted, "/" as is, dates in whole seconds.
    // Fails for a value JSON cannot carry (a non-finite bedVolume).
    [[nodiscard]] static Result<QByteArray, ProjectFileError> encode(const ProjectState &state);

    // A new sidecar for a folder that has a cut but no readable sidecar. A relative source path
    // of the cut is looked for in the edit folder and up to four folders above it with
    // `fileExists`; the display name is the source's file name without extension (else the
    // folder's name); both dates are now.
    [[nodiscard]] static ProjectState
    reconstructState(const EDL &edl, const QString &editDir,
                     const std::function<bool(const QString &)> &fileExists);
    // approved → rendered when render.mp4 in the folder is a non-empty file; else proposed with
    // segments, transcribed without.
    [[nodiscard]] static ProjectStatus deriveStatus(const EDL &edl, const QString &editDir);
    // The same without looking at render.mp4.
    [[nodiscard]] static ProjectStatus deriveStatus(const EDL &edl);
    // transcribed when a transcript exists or the stored status is past ready; else ready.
    [[nodiscard]] static ProjectStatus deriveStatusWithoutEDL(ProjectStatus stored, bool hasTranscript);
    // Whether transcript.clean.json or transcript.json in the folder is a non-empty regular file.
    [[nodiscard]] static bool hasTranscript(const QString &editDir);

private:
    QFuture<ProjectResult<std::optional<ProjectState>>>
    mutateWith(const QString &editDir, std::optional<ProjectState> startingFrom, Change change);
    // A mutation; with `keep`, a change that finds no state is kept for the folder (mutateOrKeep).
    QFuture<ProjectResult<std::optional<ProjectState>>>
    mutateOnWorker(const QString &editDir, std::optional<ProjectState> startingFrom, Change change,
                   bool keep);

    // Worker side: these run only on m_worker.
    [[nodiscard]] ProjectResult<Project> readProjectFiles(const QString &folder);
    // Makes the changes kept for the folder on its state; true when there were any.
    bool applyKept(const QString &folder, ProjectState &state);

    // The changes mutateOrKeep() could not make yet, by folder; touched only on the worker.
    QHash<QString, QList<Change>> m_kept;

    std::uint64_t m_readSequence = 0; // touched only on the worker
    VolumeIdentity::SystemTables m_volumeTables;
    // The store's serial executor. Last, so it waits for queued work before the members that work
    // reads are gone.
    support::SerialWorker m_worker;
};

} // namespace lumvarde::project
