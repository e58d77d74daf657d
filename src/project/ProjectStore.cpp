/*
 * Reads, changes and writes a project's sidecar file and joins it with the cut beside it into a
 * loaded project. Most public calls resolve the folder to its canonical path and do their file
 * work in a job given to runInOrder, so a read and the write that depends on it stay together.
 * Decoding passes a version gate first, and a sidecar of a newer format is neither rebuilt nor
 * overwritten. On loading, the cut is read before the sidecar, because only a readable cut allows
 * an unreadable sidecar to be rebuilt. Changes that found no sidecar can be kept in memory per
 * folder and are applied once one is read.
 */
#include "project/ProjectStore.h"

#include "execution/Job.h"
#include "project/CutDocument.h"
#include "project/EDLCoding.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "support/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

QString sidecarPath(const QString &folder)
{
    return folder + u'/' + ProjectState::sidecarFileName();
}

// An entry of any kind at the path, a dangling link included.
bool entryExists(const QString &path)
{
    // QFileInfo::exists() follows links and is false for a dangling one, so the link itself is
    // tested too. A dangling sidecar link therefore counts as present and goes on to be read,
    // instead of passing for a folder without a sidecar.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

ProjectResult<QByteArray> readBytes(const QString &path)
{
    const support::projectfile::Read file = support::projectfile::read(path, support::projectfile::record);
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // not mistaken for a placeholder.
    if (!file.bytes)
        return ProjectFileError{u"cannot read %1: %2"_s.arg(path, file.reason())};
    return *file.bytes;
}

// The folder's sidecar: none when there is no file, else the decoded state or why not.
std::optional<ProjectResult<ProjectState>> readSidecarFile(const QString &folder)
{
    // The outer optional answers whether an entry is there, the inner result whether it could be
    // read. Callers need both: absence lets a project start afresh, while a failure may have to
    // stop them.
    const QString path = sidecarPath(folder);
    if (!entryExists(path))
        return std::nullopt;
    ProjectResult<QByteArray> bytes = readBytes(path);
    if (!bytes)
        return ProjectResult<ProjectState>(bytes.error());
    Result<ProjectState, ProjectStoreError> decoded = ProjectStore::decodeAndMigrate(*bytes);
    if (!decoded)
        return ProjectResult<ProjectState>(decoded.error());
    return ProjectResult<ProjectState>(std::move(decoded).value());
}

bool isForwardIncompatible(const ProjectFailure &failure)
{
    // The failure is a variant: get_if gives null when it holds another kind of error, such as a
    // file that could not be read, and the answer is then false.
    const auto *error = std::get_if<ProjectStoreError>(&failure);
    return error && error->kind == ProjectStoreError::Kind::forwardIncompatible;
}

// The state the folder's sidecar holds; none when there is no sidecar, or when it does not read
// and the caller has what to rebuild it from (`canRebuild`). One of a newer format is never
// rebuilt over: its failure is passed on.
ProjectResult<std::optional<ProjectState>> readStoredState(const QString &folder, bool canRebuild)
{
    std::optional<ProjectResult<ProjectState>> stored = readSidecarFile(folder);
    if (!stored)
        return std::optional<ProjectState>();
    if (stored->ok())
        return std::optional<ProjectState>(std::move(*stored).value());
    // With `canRebuild` false every failure goes to the caller. With it true, read errors and
    // decode errors alike become "no state", and the file itself stays untouched until writeInto
    // moves it aside.
    if (!canRebuild || isForwardIncompatible(stored->error()))
        return stored->error();
    qCInfo(Log::library) << "rebuilding an unreadable project sidecar in" << Log::priv(folder);
    return std::optional<ProjectState>();
}

// The folder a sidecar lies in is the project's folder, whatever path a copy of it recorded.
void correctEditDirPath(ProjectState &state, const QString &folder)
{
    // Only a path that names another folder is replaced. A different spelling of the same folder,
    // such as "/p/a/../a/edit/" for "/p/a/edit", stays as recorded.
    if (!ProjectState::editDirPathNames(state.editDirPath, folder))
        state.editDirPath = folder;
}

// Makes room for a new sidecar in the folder. A sidecar this build cannot read is moved aside
// first so nothing of it is lost; one of a newer format stops the write.
std::optional<ProjectFailure> clearTheWay(const QString &folder)
{
    const QString path = sidecarPath(folder);
    if (!QFileInfo(path).isFile())
        return std::nullopt; // nothing there, or something the final rename reports
    // The file is read again here because some callers, such as write(), never looked at it. A
    // sidecar that decodes needs no rescue and is simply replaced by the new one.
    const std::optional<ProjectResult<ProjectState>> existing = readSidecarFile(folder);
    if (!existing || existing->ok())
        return std::nullopt;
    if (isForwardIncompatible(existing->error()))
        return existing->error();
    // The move must succeed before anything is written: if it fails, the error ends the write, and
    // the unreadable file keeps its name and content.
    const std::optional<QString> aside = support::paths::moveAsideUnreadable(path);
    if (!aside)
        return ProjectFileError{u"cannot move the unreadable %1 aside; it was left in place"_s.arg(path)};
    qCWarning(Log::library) << "moved an unreadable project sidecar aside as" << Log::priv(*aside)
                            << "because" << Log::priv(describe(existing->error()));
    return std::nullopt;
}

// Writes the state as the sidecar of `folder`.
std::optional<ProjectFailure> writeInto(const QString &folder, const ProjectState &state,
                                        support::paths::WriteOptions options = {})
{
    // Encoding comes first, so a state that cannot be put into JSON fails before a folder is
    // created or an existing sidecar is moved aside.
    Result<QByteArray, ProjectFileError> bytes = ProjectStore::encode(state);
    if (!bytes)
        return bytes.error();
    const QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            return ProjectFileError{u"cannot create the folder %1"_s.arg(folder)};
    } else if (!info.isDir()) {
        return ProjectFileError{u"%1 is not a folder"_s.arg(folder)};
    }
    // This has to run after the folder check and before the write, since the write puts the new
    // sidecar under the very name the old one holds.
    if (std::optional<ProjectFailure> blocked = clearTheWay(folder))
        return blocked;
    if (const std::optional<QString> error =
            support::paths::writeFileAtomically(sidecarPath(folder), *bytes, options))
        return ProjectFileError{*error};
    return std::nullopt;
}

// A state is written only into the folder it names absolutely: never the working folder by
// accident.
std::optional<ProjectFailure> relativeFolderRefusal(const ProjectState &state)
{
    if (QDir::isAbsolutePath(state.editDirPath))
        return std::nullopt;
    return ProjectFileError{u"the project's folder \"%1\" is not an absolute path"_s.arg(state.editDirPath)};
}

// "clip.mov" → "clip"; a leading dot does not start an extension.
QString nameWithoutExtension(const QString &path)
{
    QString name = path;
    // Trailing slashes go first, or the part after the last slash would be empty: "/p/clip.mov/"
    // becomes "/p/clip.mov", then "clip.mov", then "clip". The size test leaves a lone "/" alone,
    // which then yields an empty name.
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot counts, and only past the first character: "a.tar.gz" gives "a.tar", while
    // ".mov" has its dot at 0 and stays whole.
    return dot > 0 ? name.left(dot) : name;
}

QString folderFor(const QString &editDir)
{
    // An empty path stays empty, so callers can test the result for "no folder given". The
    // canonical form also serves as the key for kept changes, so two spellings of one folder share
    // one list.
    return editDir.isEmpty() ? QString() : support::paths::canonicalFolderPath(editDir);
}

} // namespace

// --- Errors --------------------------------------------------------------------------------------

ProjectStoreError ProjectStoreError::forwardIncompatible(std::int64_t found, std::int64_t supported)
{
    // The braces fill the members by position: kind, found, supported, path, detail. Reordering
    // the members would silently swap the two versions here.
    return {Kind::forwardIncompatible, found, supported, {}, {}};
}

ProjectStoreError ProjectStoreError::noProjectAtPath(QString path)
{
    return {Kind::noProjectAtPath, 0, 0, std::move(path), {}};
}

ProjectStoreError ProjectStoreError::sidecarDecodeFailed(QString detail)
{
    return {Kind::sidecarDecodeFailed, 0, 0, {}, std::move(detail)};
}

QString ProjectStoreError::description() const
{
    switch (kind) {
    case Kind::forwardIncompatible:
        return tr("%1 schemaVersion %2 is newer than supported %3; update Lumvarde to open "
                  "this project")
            .arg(support::EditFolder::name(support::EditFile::sidecar))
            .arg(found)
            .arg(supported);
    case Kind::noProjectAtPath:
        return tr("no project at %1: neither %2 nor %3 present")
            .arg(path, support::EditFolder::name(support::EditFile::sidecar),
                 support::EditFolder::name(support::EditFile::cut));
    case Kind::sidecarDecodeFailed:
        return tr("%1 could not be decoded: %2")
            .arg(support::EditFolder::name(support::EditFile::sidecar), detail);
    }
    // Reached only if `kind` holds a value outside the enumerators. The switch has no default,
    // which lets the compiler warn when a new kind is left out.
    return {};
}

QString describe(const ProjectFailure &failure)
{
    return describeFailure(failure);
}

// --- Stateless parts -----------------------------------------------------------------------------

Result<ProjectState, ProjectStoreError> ProjectStore::decodeAndMigrate(const QByteArray &bytes)
{
    // Decoding goes in two steps, each turning its own exception type into a ProjectStoreError, so
    // neither DecodeFailure leaves this method. The parsed document is shared by both steps.
    nlohmann::json json;
    std::int64_t version = 0;
    try {
        json = coding::parse(bytes);
        // The version alone first: a newer file is refused before its other keys are judged.
        if (!json.is_object())
            throw coding::DecodeFailure{
                u"the document must be a JSON object, got %1"_s.arg(coding::describeJsonType(json))};
        version = coding::ObjectReader(json, QString()).integer("schemaVersion");
    } catch (const coding::DecodeFailure &failure) {
        return ProjectStoreError::sidecarDecodeFailed(failure.description);
    }
    // With version 1 supported, 2 gives forwardIncompatible and 0 gives sidecarDecodeFailed. The
    // difference matters later: readStoredState may rebuild over the second but never over the
    // first, and clearTheWay moves aside only the second.
    if (version > ProjectState::currentSchemaVersion)
        return ProjectStoreError::forwardIncompatible(version, ProjectState::currentSchemaVersion);
    if (version < ProjectState::currentSchemaVersion)
        return ProjectStoreError::sidecarDecodeFailed(u"unknown schemaVersion %1"_s.arg(version));
    try {
        return sidecar::readState(json);
    } catch (const sidecar::DecodeFailure &failure) {
        return ProjectStoreError::sidecarDecodeFailed(failure.description);
    }
}

Result<QByteArray, ProjectFileError> ProjectStore::encode(const ProjectState &state)
{
    try {
        return coding::serialize(sidecar::writeState(state));
    } catch (const sidecar::EncodeFailure &failure) {
        return ProjectFileError{u"cannot write %1: %2"_s.arg(
            support::EditFolder::name(support::EditFile::sidecar), failure.description)};
    }
}

ProjectState ProjectStore::reconstructState(const EDL &edl, const QString &editDir,
                                            const std::function<bool(const QString &)> &fileExists)
{
    const QString text = edl.source.path;
    QString found;
    // An absolute path is taken over as recorded, without a look at the disk. Only a relative one
    // is searched for, and `found` stays empty if the search fails.
    if (text.startsWith(u'/')) {
        found = text;
    } else if (!text.isEmpty()) {
        // The size the engine recorded for the source, when it did: a file of that name but
        // another size near the project is some other video.
        std::optional<std::int64_t> expectedSize;
        if (edl.audit.sourceFingerprint) {
            const QString baseName = QFileInfo(text).fileName();
            for (const SourceFingerprint &entry : *edl.audit.sourceFingerprint) {
                // An entry with the role "source" wins and ends the loop, while a mere name match
                // is provisional. For "clips/a.mov", an entry named "a.mov" of 10 bytes followed
                // by a "source" entry of 20 bytes gives 20.
                if (entry.role == u"source"_s || entry.name == baseName) {
                    expectedSize = entry.sizeBytes;
                    if (entry.role == u"source"_s)
                        break;
                }
            }
        }
        const auto isTheSource = [&](const QString &candidate) {
            const QFileInfo info(candidate);
            if (!info.isFile())
                return false;
            // Without a recorded size, any non-empty regular file will do. With one, the size must
            // match exactly.
            return expectedSize ? info.size() == *expectedSize : info.size() > 0;
        };
        // The engine may record the source relative to a folder above the edit folder.
        QString folder = QDir::cleanPath(editDir);
        // Tries the edit folder and up to four folders above it, nearest first. For "clips/a.mov"
        // and "/v/trip/edit" the order starts with "/v/trip/edit/clips/a.mov",
        // "/v/trip/clips/a.mov", "/v/clips/a.mov". A folder that is its own parent ends the climb
        // early.
        for (int level = 0; level < 5; ++level) {
            const QString candidate = QDir::cleanPath(folder + u'/' + text);
            if (fileExists(candidate) && isTheSource(candidate)) {
                found = candidate;
                break;
            }
            const QString parent = QDir::cleanPath(folder + u"/.."_s);
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    QString displayName = nameWithoutExtension(text);
    // A cut without a source path still gets a name, taken from the folder: "/v/trip/edit" gives
    // "edit".
    if (displayName.isEmpty())
        displayName = nameWithoutExtension(QDir::cleanPath(editDir));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The values follow the order of ProjectState's fields, so a field added in the middle shifts
    // those after it. `stoppedExport` comes last, is not listed, and so stays empty.
    return ProjectState{ProjectState::currentSchemaVersion,
                        displayName,
                        found,
                        editDir,
                        now,
                        now,
                        deriveStatus(edl),
                        true,
                        edl.audit.hasSourceBoundApproval(),
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
}

ProjectStatus ProjectStore::deriveStatus(const EDL &edl, const QString &editDir)
{
    // A render counts only together with an approval: a render.mp4 beside an unapproved cut leaves
    // the project at proposed or transcribed.
    if (edl.audit.hasSourceBoundApproval()) {
        return support::paths::isNonEmptyFile(support::EditFolder(editDir).render())
                   ? ProjectStatus::rendered
                   : ProjectStatus::approved;
    }
    return deriveStatus(edl);
}

ProjectStatus ProjectStore::deriveStatus(const EDL &edl)
{
    // Approval is tested before the segments, so an approved cut that keeps nothing is still
    // approved.
    if (edl.audit.hasSourceBoundApproval())
        return ProjectStatus::approved;
    return edl.segments.isEmpty() ? ProjectStatus::transcribed : ProjectStatus::proposed;
}

ProjectStatus ProjectStore::deriveStatusWithoutEDL(ProjectStatus stored, bool hasTranscript)
{
    // Without a cut the status can be no higher than transcribed. A stored "rendered" falls back
    // to it even if no transcript file is present; only a stored "ready" depends on
    // `hasTranscript`.
    return stored != ProjectStatus::ready || hasTranscript ? ProjectStatus::transcribed
                                                           : ProjectStatus::ready;
}

bool ProjectStore::hasTranscript(const QString &editDir)
{
    const support::EditFolder folder(editDir);
    // Either transcript is enough, but an empty file does not count as one.
    return support::paths::isNonEmptyFile(folder.cleanTranscript()) ||
           support::paths::isNonEmptyFile(folder.transcript());
}

// --- The actor -----------------------------------------------------------------------------------

ProjectStore::ProjectStore() : m_worker(u"ProjectStore"_s) {}

ProjectStore::~ProjectStore() = default;

ProjectStore &ProjectStore::shared()
{
    // A function-local static is built on the first call, and the language makes that first
    // construction thread-safe.
    static ProjectStore store;
    return store;
}

QFuture<ProjectResult<std::optional<ProjectState>>>
ProjectStore::mutateWith(const QString &editDir, std::optional<ProjectState> startingFrom, Change change)
{
    return mutateOnWorker(editDir, std::move(startingFrom), std::move(change), false);
}

QFuture<ProjectResult<std::optional<ProjectState>>> ProjectStore::mutateOrKeep(const QString &editDir,
                                                                               Change change)
{
    return mutateOnWorker(editDir, std::nullopt, std::move(change), true);
}

QFuture<ProjectResult<std::optional<ProjectState>>>
ProjectStore::mutateOnWorker(const QString &editDir, std::optional<ProjectState> startingFrom, Change change,
                             bool keep)
{
    // Read, change and write form one job; split up, a change made by another job in between could
    // be overwritten. The path and the change are captured by value because the job may run after
    // the caller has returned.
    return runInOrder([this, editDir, startingFrom = std::move(startingFrom), change = std::move(change),
                       keep]() -> ProjectResult<std::optional<ProjectState>> {
        const QString folder = folderFor(editDir);
        if (folder.isEmpty())
            return ProjectFileError{u"no edit folder was given"_s};
        // A starting state makes an unreadable sidecar replaceable. Without one, the read failure
        // is returned and nothing is written.
        ProjectResult<std::optional<ProjectState>> stored = readStoredState(folder, startingFrom.has_value());
        if (!stored)
            return stored.error();
        std::optional<ProjectState> state = std::move(stored).value();
        if (state)
            applyKept(folder, *state);
        else
            state = startingFrom;
        if (!state) {
            // No sidecar and no starting state: the change is either remembered for this folder or
            // dropped. The result is an empty optional in both cases, not an error.
            if (keep && change)
                m_kept[folder].append(change);
            return std::optional<ProjectState>();
        }
        if (change) {
            // A refused change returns before the write, so the file keeps its former content.
            if (std::optional<ProjectChangeError> refused = change(*state))
                return *refused;
        }
        // This follows the change, so even a change that sets editDirPath cannot make the sidecar
        // name another folder.
        correctEditDirPath(*state, folder);
        if (std::optional<ProjectFailure> failure = writeInto(folder, *state))
            return *failure;
        return state;
    });
}

QFuture<std::optional<ProjectFailure>> ProjectStore::write(ProjectState state)
{
    return runInOrder([state = std::move(state)]() -> std::optional<ProjectFailure> {
        if (std::optional<ProjectFailure> refusal = relativeFolderRefusal(state))
            return refusal;
        return writeInto(support::paths::canonicalFolderPath(state.editDirPath), state);
    });
}

QFuture<std::optional<ProjectFailure>> ProjectStore::writeNewProject(ProjectState state)
{
    return runInOrder([state = std::move(state)]() -> std::optional<ProjectFailure> {
        if (std::optional<ProjectFailure> refusal = relativeFolderRefusal(state))
            return refusal;
        // The parent resolved, the folder itself taken as it stands: a link there leads out of it.
        const QFileInfo named(QDir::cleanPath(state.editDirPath));
        // cleanPath has removed a trailing slash, so fileName() is not empty: "/p/edit/" splits
        // into "/p" and "edit".
        const QString folder =
            support::paths::canonicalFolderPath(named.absolutePath()) + u'/' + named.fileName();
        struct stat info = {};
        // lstat looks at the entry itself, where stat would follow a link to its target. The
        // folder must therefore already exist as a real directory; a link, a file or a missing
        // entry is refused.
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return ProjectFileError{
                u"refusing the project folder %1: it is not a folder of its own"_s.arg(folder)};
        return writeInto(folder, state, support::paths::WriteOptions{.folderMayBeLink = false});
    });
}

QFuture<ProjectResult<std::optional<ProjectState>>> ProjectStore::readSidecar(const QString &editDir)
{
    return runInOrder([editDir]() -> ProjectResult<std::optional<ProjectState>> {
        const QString folder = folderFor(editDir);
        if (folder.isEmpty())
            return std::optional<ProjectState>();
        // Nothing to rebuild from here, so an unreadable sidecar is reported. The corrected folder
        // path below lives only in the returned state; the file is not rewritten.
        ProjectResult<std::optional<ProjectState>> stored = readStoredState(folder, false);
        if (stored && stored->has_value())
            correctEditDirPath(*stored.value(), folder);
        return stored;
    });
}

QFuture<ProjectResult<Project>> ProjectStore::loadProject(const QString &editDir)
{
    return runInOrder([this, editDir]() -> ProjectResult<Project> {
        // Plain loads use up a number as well, so snapshot numbers rise but may have gaps: a load
        // between two snapshots leaves the second two higher than the first.
        ++m_readSequence;
        return readProjectFiles(folderFor(editDir));
    });
}

QFuture<ProjectResult<ProjectSnapshot>> ProjectStore::loadProjectSnapshot(const QString &editDir)
{
    return runInOrder([this, editDir] { return loadProjectSnapshotNow(editDir); });
}

ProjectResult<ProjectSnapshot> ProjectStore::loadProjectSnapshotNow(const QString &editDir)
{
    // Taken before the read, so a failed read uses its number up too.
    const std::uint64_t sequence = ++m_readSequence;
    ProjectResult<Project> project = readProjectFiles(folderFor(editDir));
    if (!project)
        return project.error();
    return ProjectSnapshot{std::move(project).value(), sequence};
}

QFuture<QStringList> ProjectStore::removeStaleWorkFolders(const QString &editDir)
{
    return runInOrder([this, editDir] { return removeStaleWorkFoldersNow(editDir); });
}

QStringList ProjectStore::removeStaleWorkFoldersNow(const QString &editDir) const
{
    const QStringList removed =
        editDir.isEmpty() ? QStringList() : support::workfolders::removeStale(editDir);
    if (!removed.isEmpty())
        qCInfo(Log::library).noquote()
            << "removed work folders a stopped step left:" << removed.join(u", "_s);
    return removed;
}

QFuture<bool> ProjectStore::editDirExists(const QString &path)
{
    return runInOrder([path] { return editDirExistsNow(path); });
}

bool ProjectStore::editDirExistsNow(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QFuture<bool> ProjectStore::editDirOnAbsentVolume(const QString &path)
{
    return runInOrder([this, path] { return editDirOnAbsentVolumeNow(path); });
}

bool ProjectStore::editDirOnAbsentVolumeNow(const QString &path) const
{
    return VolumeIdentity::isOnAbsentVolume(path, m_volumeTables);
}

bool ProjectStore::applyKept(const QString &folder, ProjectState &state)
{
    // take() empties the folder's list, so each kept change is tried once, in the order it was
    // made. The result says whether there were any, even if all of them refused.
    const QList<Change> kept = m_kept.take(folder);
    for (const Change &change : kept) {
        // A refusal only means the change no longer applies.
        static_cast<void>(change(state));
    }
    return !kept.isEmpty();
}

ProjectResult<Project> ProjectStore::readProjectFiles(const QString &folder)
{
    if (folder.isEmpty())
        return ProjectStoreError::noProjectAtPath(folder);
    // A folder we may not list hides its files: say so, not that there is no project in it.
    if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0 && errno != ENOENT) {
        // errno is copied at once, since the calls that build the message may change it. A missing
        // folder (ENOENT) passes the check and ends below as "no project".
        const int error = errno;
        return ProjectFileError{
            u"cannot read the folder %1: %2"_s.arg(folder, QString::fromLocal8Bit(std::strerror(error)))};
    }

    const support::EditFolder editFolder(folder);
    std::optional<EDL> edl;
    if (entryExists(editFolder.cut())) {
        EDLResult<EDL> loaded = CutDocument::readNow(editFolder).result();
        // A cut that is present but unreadable stops the load before the sidecar is looked at, so
        // it never leads to a rebuild.
        if (!loaded)
            return loaded.error();
        edl = std::move(loaded).value();
    }

    ProjectResult<std::optional<ProjectState>> stored = readStoredState(folder, edl.has_value());
    if (!stored)
        return stored.error();
    std::optional<ProjectState> state = std::move(stored).value();

    if (!state && !edl)
        return ProjectStoreError::noProjectAtPath(folder);

    if (!state) {
        ProjectState rebuilt =
            reconstructState(*edl, folder, [](const QString &path) { return entryExists(path); });
        // A failed write is only logged: the project still opens with the rebuilt state, and a
        // later load can rebuild it again.
        if (std::optional<ProjectFailure> failure = writeInto(folder, rebuilt)) {
            qCWarning(Log::library) << "could not write the rebuilt project sidecar in" << Log::priv(folder)
                                    << ":" << Log::priv(describe(*failure));
        }
        return Project{std::move(rebuilt), std::move(edl), std::nullopt};
    }

    if (state->lastRenderError && !state->lastRenderError->stderrTailFiltered) {
        // The unvouched tail was already dropped on reading; the file should not keep it either.
        // A copy of another folder's sidecar is left alone until its own next write.
        state->lastRenderError->stderrTailFiltered = true;
        if (ProjectState::editDirPathNames(state->editDirPath, folder)) {
            if (std::optional<ProjectFailure> failure = writeInto(folder, *state)) {
                qCWarning(Log::library) << "could not drop an unfiltered error tail from the sidecar in"
                                        << Log::priv(folder) << ":" << Log::priv(describe(*failure));
            }
        }
    }

    // Changes made while the folder could not be read are made now that it can.
    if (applyKept(folder, *state) && ProjectState::editDirPathNames(state->editDirPath, folder)) {
        if (std::optional<ProjectFailure> failure = writeInto(folder, *state)) {
            qCWarning(Log::library) << "could not write the changes kept for the sidecar in"
                                    << Log::priv(folder) << ":" << Log::priv(describe(*failure));
        }
    }

    // The correction must come after the writes above, which compare the recorded path with the
    // folder to recognise a copied sidecar. Done earlier, it would make every copy look like the
    // original.
    correctEditDirPath(*state, folder);
    state->hasEDL = edl.has_value();
    if (edl) {
        state->approved = edl->audit.hasSourceBoundApproval();
        state->status = deriveStatus(*edl, folder);
    } else {
        state->approved = false;
        // The stored status is an input here, so it must not be reset beforehand. These derived
        // values go into the returned project only and are not written back by this load.
        state->status = deriveStatusWithoutEDL(state->status, hasTranscript(folder));
    }
    return Project{std::move(*state), std::move(edl), std::nullopt};
}

} // namespace lumvarde::project
