#include "projects/ImportService.h"
#include "support/PosixIo.h"

#include "execution/VideoProbe.h"
#include "project/SourceRelinkService.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using lumvarde::project::Project;
using lumvarde::project::ProjectFailure;
using lumvarde::project::ProjectResult;
using lumvarde::project::ProjectSnapshot;
using lumvarde::project::ProjectState;
using lumvarde::project::ProjectStoreError;
using lumvarde::project::SandboxAccessMode;
using lumvarde::project::SourceAvailability;
using lumvarde::project::SourceIdentity;
namespace SourceRelinkService = lumvarde::project::SourceRelinkService;

namespace lumvarde::projects {

namespace {

using Config = ImportService::Config;
using Identity = std::optional<SourceIdentity>;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Something is at the path, a dangling symbolic link included.
bool entryExists(const QString &path)
{
    struct stat info = {};
    return ::lstat(native(path).constData(), &info) == 0;
}

// A folder itself, not a link to one: a clip's folder must lie inside edit/, and a link there may
// lead anywhere in the user's files.
bool isRealFolder(const QString &path)
{
    struct stat info = {};
    return ::lstat(native(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Absolute, without "." and "..", symbolic links resolved when the file exists.
QString resolvedPath(const QString &path)
{
    const QString clean = absoluteClean(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

bool sameFile(const QString &recorded, const QString &source)
{
    return !recorded.isEmpty() && resolvedPath(recorded) == resolvedPath(source);
}

// The sidecar records this very file: the same path, and the same volume and size where both
// sides know them.
bool matchesStoredSource(const ProjectState &state, const QString &source, const Identity &identity)
{
    if (state.sourcePath.isEmpty() || resolvedPath(state.sourcePath) != resolvedPath(source))
        return false;
    if (!state.sourceIdentity || !identity)
        return true;
    return *state.sourceIdentity == *identity;
}

bool hasProject(const QString &folder)
{
    return entryExists(folder + u'/' + ProjectState::edlFileName()) ||
           entryExists(folder + u'/' + ProjectState::sidecarFileName());
}

int makeFolderOnDisk(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(native(path).toStdString()), error);
    if (!error)
        return 0;
    return error.value() != 0 ? error.value() : EIO;
}

// What the sidebar calls a new project: the stem, or the whole file name when the stem is
// nothing but dots.
QString displayNameFor(const QString &stem, const QString &fileName)
{
    const bool onlyDots = std::all_of(stem.cbegin(), stem.cend(), [](QChar c) { return c == u'.'; });
    return onlyDots ? fileName : stem;
}

// Reopening a project: a new last-opened time, and the status, cut and approval as just read;
// everything else as stored. Gives the snapshot with the state as now stored.
QCoro::Task<ProjectResult<ProjectSnapshot>> reopen(Config config, ProjectSnapshot snapshot, QString folder)
{
    const QDateTime now = config.now();
    const ProjectState fresh = snapshot.project.state;
    QFuture<ProjectResult<std::optional<ProjectState>>> mutation =
        config.store->mutate(folder, fresh, [fresh, now](ProjectState &state) {
            state.lastOpenedAt = now;
            state.status = fresh.status;
            state.hasEDL = fresh.hasEDL;
            state.approved = fresh.approved;
        });
    const ProjectResult<std::optional<ProjectState>> written = co_await mutation;
    if (!written)
        co_return written.error();
    if (!written.value())
        co_return ProjectFailure(ProjectStoreError::noProjectAtPath(folder));
    snapshot.project.state = *written.value();
    co_return snapshot;
}

// Where the project's recorded source stands: at its path, found again through its bookmark, or
// gone.
SourceAvailability availabilityOf(const Config &config, const ProjectState &state)
{
    return SourceRelinkService::evaluate(
        state.sourcePath, state.sourceBookmark, state.sourceIdentity,
        [](const QString &path) { return !path.isEmpty() && entryExists(path); },
        [mode = config.accessMode](const QByteArray &bookmark) {
            return SourceRelinkService::resolveBookmark(bookmark, mode);
        },
        config.readIdentity);
}

// Whether the project in `folder` is this video's: it records this file, or its source moved and
// its bookmark leads to this file.
QCoro::Task<bool> belongs(Config config, QString folder, QString source, Identity identity)
{
    QFuture<ProjectResult<std::optional<ProjectState>>> read = config.store->readSidecar(folder);
    const ProjectResult<std::optional<ProjectState>> stored = co_await read;
    if (!stored || !stored.value())
        co_return false;
    const ProjectState &state = *stored.value();
    if (sameFile(state.sourcePath, source))
        co_return matchesStoredSource(state, source, identity);
    const SourceAvailability availability = availabilityOf(config, state);
    co_return availability.kind ==
        SourceAvailability::Kind::healable &&sameFile(availability.resolvedPath, source);
}

// A reopened project whose source moved and was found again through its bookmark is pointed at
// the new place, so what is returned matches what is now on disk.
QCoro::Task<project::Result<ProjectSnapshot, ImportServiceFailure>> autoHealIfNeeded(Config config,
                                                                                     ProjectSnapshot snapshot)
{
    const SourceAvailability availability = availabilityOf(config, snapshot.project.state);
    if (availability.kind != SourceAvailability::Kind::healable)
        co_return snapshot;
    QCoro::Task<project::Result<project::SourceRelinkOutcome, project::SourceRelinkFailure>> relinking =
        SourceRelinkService::relink(snapshot.project.state, availability.resolvedPath, *config.store,
                                    config.accessMode, *config.grantStore);
    auto outcome = co_await std::move(relinking);
    if (!outcome)
        co_return ImportServiceFailure(outcome.error());
    SourceRelinkService::applyOutcome(snapshot.project, outcome.value(), availability.resolvedPath);
    snapshot.approvalWithdrawn = outcome.value().result.approvalWithdrawn;
    co_return snapshot;
}

// Where per-clip folders go.
QString rootFor(const Config &config, const QString &sourceFolder)
{
    if (config.accessMode == SandboxAccessMode::sandboxed) {
        if (config.sandboxedProjectsRoot)
            return support::paths::canonicalFolderPath(*config.sandboxedProjectsRoot);
        return support::paths::canonicalFolderPath(support::paths::appDataDir() + u"/Projects"_s);
    }
    return support::paths::canonicalFolderPath(sourceFolder) + u"/edit"_s;
}

struct ChosenFolder
{
    QString path;
    bool isOwnProject = false;
};

// Walks the unbroken run of existing names from the stem upward: the first folder holding this
// video's project wins; else the first folder holding neither project file; else the first free
// name. Folders holding another video's project and plain files are passed over.
QCoro::Task<ChosenFolder> perClipEditDir(Config config, QString source, Identity identity, QString stem,
                                         QString root)
{
    const QString base = root + u'/' + ImportService::folderName(stem);
    QString candidate = base;
    int counter = 1;
    std::optional<QString> reusable;
    while (entryExists(candidate)) {
        if (isRealFolder(candidate)) {
            if (hasProject(candidate)) {
                QCoro::Task<bool> asking = belongs(config, candidate, source, identity);
                if (co_await std::move(asking))
                    co_return ChosenFolder{candidate, true};
            } else if (!reusable) {
                reusable = candidate;
            }
        }
        ++counter;
        candidate = base + u'-' + QString::number(counter);
    }
    co_return ChosenFolder{reusable.value_or(candidate), false};
}

QCoro::Task<ImportResult> importIn(Config config, QString offered)
{
    const QString source = absoluteClean(offered);
    if (!ImportService::isMovie(source))
        co_return ImportError::notAMovie(source);
    struct stat info = {};
    if (::stat(native(source).constData(), &info) != 0)
        co_return ImportError::sourceMissing(source);
    // A folder or a device with a movie's name is not a movie, nor is a file without pictures.
    if (!S_ISREG(info.st_mode))
        co_return ImportError::notAMovie(source);
    if (info.st_size == 0)
        co_return ImportError::emptyFile(source);
    QCoro::Task<bool> probing = config.probeVideo(source);
    if (!co_await std::move(probing)) {
        qCInfo(Log::library) << "import: no video stream in" << Log::priv(QFileInfo(source).fileName());
        co_return ImportError::notAMovie(source);
    }
    // Every cut starts from what is said: a video without sound would only fail at its first step.
    QCoro::Task<bool> listening = config.probeNoAudio(source);
    if (co_await std::move(listening)) {
        qCInfo(Log::library) << "import: no audio stream in" << Log::priv(QFileInfo(source).fileName());
        co_return ImportError::noAudio(source);
    }

    const QFileInfo sourceInfo(source);
    // Without a bookmark the project simply cannot follow its video when it moves.
    const std::optional<QByteArray> bookmark =
        SourceRelinkService::makeBookmark(source, config.accessMode, *config.grantStore);
    const Identity identity = config.readIdentity ? config.readIdentity(source) : std::nullopt;
    if (!identity) {
        qCInfo(Log::library) << "import: no file identity for" << Log::priv(sourceInfo.fileName())
                             << "— matching projects by path only";
    }

    const QString root = rootFor(config, sourceInfo.absolutePath());

    // A project kept directly in the root: one project per source folder, from before per-clip
    // folders. A root that cannot be read is not an obstacle.
    if (config.accessMode == SandboxAccessMode::direct && hasProject(root)) {
        QFuture<ProjectResult<ProjectSnapshot>> load = config.store->loadProjectSnapshot(root);
        ProjectResult<ProjectSnapshot> snapshot = co_await load;
        if (snapshot && matchesStoredSource(snapshot.value().project.state, source, identity)) {
            QCoro::Task<ProjectResult<ProjectSnapshot>> reopening =
                reopen(config, std::move(snapshot).value(), root);
            ProjectResult<ProjectSnapshot> reopened = co_await std::move(reopening);
            if (!reopened)
                co_return ProjectFailure(reopened.error());
            co_return std::move(reopened).value();
        }
    }

    const QString stem = sourceInfo.completeBaseName();
    QCoro::Task<ChosenFolder> choosing = perClipEditDir(config, source, identity, stem, root);
    const ChosenFolder chosen = co_await std::move(choosing);
    if (QFileInfo(chosen.path).absolutePath() != root) {
        co_return ImportFileError{
            chosen.path, EINVAL,
            u"refusing the project folder %1: it does not lie directly in %2"_s.arg(chosen.path, root)};
    }

    if (chosen.isOwnProject) {
        QFuture<ProjectResult<ProjectSnapshot>> load = config.store->loadProjectSnapshot(chosen.path);
        ProjectResult<ProjectSnapshot> snapshot = co_await load;
        if (!snapshot)
            co_return ProjectFailure(snapshot.error());
        QCoro::Task<ProjectResult<ProjectSnapshot>> reopening =
            reopen(config, std::move(snapshot).value(), chosen.path);
        ProjectResult<ProjectSnapshot> reopened = co_await std::move(reopening);
        if (!reopened)
            co_return ProjectFailure(reopened.error());
        QCoro::Task<project::Result<ProjectSnapshot, ImportServiceFailure>> healing =
            autoHealIfNeeded(config, std::move(reopened).value());
        project::Result<ProjectSnapshot, ImportServiceFailure> healed = co_await std::move(healing);
        if (!healed)
            co_return healed.error();
        co_return std::move(healed).value();
    }

    if (!entryExists(chosen.path)) {
        if (const int code = config.makeFolder(chosen.path)) {
            co_return ImportFileError{
                chosen.path, code,
                u"cannot create the folder %1: %2"_s.arg(chosen.path, support::posixio::errnoText(code))};
        }
    }

    const ProjectState state = ProjectState::imported(displayNameFor(stem, sourceInfo.fileName()), source,
                                                      chosen.path, config.now(), bookmark, identity);
    QFuture<std::optional<ProjectFailure>> writing = config.store->writeNewProject(state);
    if (const std::optional<ProjectFailure> failure = co_await writing) {
        // The store's text names the file; the system's reason for a folder we may not write in
        // decides what the user is told.
        const int code = ::access(native(chosen.path).constData(), W_OK) == 0 ? 0 : errno;
        if (code == EROFS || code == EACCES || code == EPERM)
            co_return ImportFileError{chosen.path, code, project::describe(*failure)};
        co_return *failure;
    }
    co_return ProjectSnapshot{Project{state, std::nullopt, std::nullopt}, std::nullopt};
}

} // namespace

QString ImportService::displayNameFor(const QString &sourcePath)
{
    const QFileInfo info(sourcePath);
    return projects::displayNameFor(info.completeBaseName(), info.fileName());
}

ImportService::ImportService(Config config) : m_config(std::move(config))
{
    Q_ASSERT(m_config.store);
    Q_ASSERT(m_config.grantStore);
    if (!m_config.readIdentity)
        m_config.readIdentity = &SourceRelinkService::identity;
    if (!m_config.makeFolder)
        m_config.makeFolder = makeFolderOnDisk;
    if (!m_config.now)
        m_config.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_config.probeVideo)
        m_config.probeVideo = [](QString path) {
            return execution::VideoProbe::hasVideoStream(std::move(path));
        };
    if (!m_config.probeNoAudio)
        m_config.probeNoAudio = [](QString path) {
            return execution::VideoProbe::lacksAudioStream(std::move(path));
        };
}

ImportService::ImportService(project::ProjectStore &store, project::SandboxGrantStore &grantStore,
                             SandboxAccessMode mode, std::optional<QString> sandboxedProjectsRoot)
    : ImportService(Config{&store, mode, std::move(sandboxedProjectsRoot), {}, &grantStore, {}, {}})
{
}

ImportService::~ImportService() = default;

QCoro::Task<ImportResult> ImportService::importSnapshot(QString sourcePath)
{
    return importIn(m_config, std::move(sourcePath));
}

QCoro::Task<project::Result<Project, ImportServiceFailure>> ImportService::importMedia(QString sourcePath)
{
    QCoro::Task<ImportResult> importing = importSnapshot(std::move(sourcePath));
    ImportResult result = co_await std::move(importing);
    if (!result)
        co_return result.error();
    co_return std::move(result).value().project;
}

bool ImportService::isMovie(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty())
        return false;
    // Where the system's type registry is thin, these still count.
    static const QSet<QString> knownMovies{
        u"mov"_s, u"qt"_s,   u"mp4"_s, u"m4v"_s, u"mpg"_s, u"mpeg"_s, u"m2v"_s, u"mts"_s, u"m2ts"_s, u"avi"_s,
        u"mkv"_s, u"webm"_s, u"3gp"_s, u"3g2"_s, u"dv"_s,  u"flv"_s,  u"wmv"_s, u"ogv"_s, u"mxf"_s,
    };
    if (knownMovies.contains(extension))
        return true;
    const QMimeDatabase types;
    const QList<QMimeType> registered = types.mimeTypesForFileName(u"movie."_s + extension);
    return std::any_of(registered.cbegin(), registered.cend(),
                       [](const QMimeType &type) { return type.name().startsWith(u"video/"_s); });
}

QString ImportService::folderName(const QString &stem)
{
    qsizetype dots = 0;
    while (dots < stem.size() && stem.at(dots) == u'.')
        ++dots;
    const QString name = stem.mid(dots);
    return name.isEmpty() ? u"video"_s : name;
}

} // namespace lumvarde::projects
