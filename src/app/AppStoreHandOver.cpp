// The store's side of the roads that do not start in a window: the watch folder's hand-over, the
// reload of a project from its edit folder, and requests of other programs.

#include "app/AppStore.h"

#include "app/ExternalOpenRequest.h"
#include "project/SandboxGrantStore.h"
#include "project/SandboxScope.h"
#include "projects/ProjectLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroFuture>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::project::Project;
using lumvarde::project::SourceIdentity;

namespace lumvarde::app {

namespace {

bool exists(const QString &path)
{
    struct stat info
    {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// "edit.edl.json" in the project's edit folder, whatever kind of entry it is.
bool holdsCut(const Project &project)
{
    struct stat info
    {
    };
    const QString cut = project.editDirPath() + u"/edit.edl.json"_s;
    return ::lstat(QFile::encodeName(cut).constData(), &info) == 0;
}

// Absolute, dot segments removed, symbolic links resolved as far as the path exists.
QString standardized(const QString &path)
{
    return project::SandboxGrantStore::standardize(path);
}

bool compatible(const std::optional<SourceIdentity> &recorded, const std::optional<SourceIdentity> &current)
{
    return !recorded || !current || *recorded == *current;
}

} // namespace

void AppStore::makeFolderWatch()
{
    m_folderWatch = new projects::FolderWatcher(m_settings, project::SandboxAccessMode::direct, {}, {}, this);
    m_folderWatch->setAlreadyCut(
        [this](QStringList videos) { return watchedVideosAlreadyCut(std::move(videos)); });
    m_folderWatch->setOnFound(
        [this](QStringList videos) { return queueFromWatchedFolder(std::move(videos)); });
}

namespace {

// The owners of the videos among the listed projects (see AppStore::knownProjects()). Any thread.
QHash<QString, Project> ownersAmong(const QList<Project> &projects, const QStringList &videos,
                                    const projects::ImportService::ReadIdentity &read)
{
    const auto readIdentity = [&read](const QString &path) {
        return read ? read(path) : std::optional<SourceIdentity>();
    };
    QHash<QString, Project> owners;

    // Every project by its recorded source; with several, the most recently opened owns it.
    QHash<QString, Project> byPath;
    QList<Project> missingSource;
    for (const Project &project : projects) {
        const QString &recorded = project.sourcePath();
        if (recorded.isEmpty())
            continue;
        const QString key = standardized(recorded);
        if (!byPath.contains(key))
            byPath.insert(key, project);
        if (!exists(recorded))
            missingSource.append(project);
    }

    for (const QString &video : videos) {
        const std::optional<SourceIdentity> identity = readIdentity(video);
        const QString key = standardized(video);

        QList<Project> candidates;
        if (const auto it = byPath.constFind(key); it != byPath.cend())
            candidates.append(*it);
        for (const Project &project : std::as_const(missingSource)) {
            if (compatible(project.state.sourceIdentity, identity))
                candidates.append(project);
        }

        for (const Project &candidate : std::as_const(candidates)) {
            const project::ProjectState &state = candidate.state;
            // Recorded at this very path: it is this project's unless the file is another one.
            if (!state.sourcePath.isEmpty() && standardized(state.sourcePath) == key) {
                if (compatible(state.sourceIdentity, identity)) {
                    owners.insert(video, candidate);
                    break;
                }
                continue;
            }
            // Recorded elsewhere: the project's own source is still where it was.
            if (exists(state.sourcePath) && compatible(state.sourceIdentity, readIdentity(state.sourcePath)))
                continue;
            if (!state.sourceBookmark)
                continue;
            const auto resolved = project::SandboxScope::resolveBookmark(
                *state.sourceBookmark, project::SandboxAccessMode::direct,
                project::SandboxScope::backgroundResolution());
            if (!resolved || !exists(resolved->path))
                continue;
            if (!compatible(state.sourceIdentity, readIdentity(resolved->path)))
                continue;
            if (!resolved->path.isEmpty() && standardized(resolved->path) == key) {
                owners.insert(video, candidate);
                break;
            }
        }
    }
    return owners;
}

} // namespace

QFuture<QHash<QString, Project>> AppStore::knownProjects(const QStringList &videos) const
{
    return m_library->store().runInOrder(
        [projects = m_library->projects(), videos, read = m_importService->config().readIdentity] {
            return ownersAmong(projects, videos, read);
        });
}

QCoro::Task<QSet<QString>> AppStore::watchedVideosAlreadyCut(QStringList videos) const
{
    const QFuture<QSet<QString>> asking = m_library->store().runInOrder(
        [projects = m_library->projects(), videos, read = m_importService->config().readIdentity] {
            const QHash<QString, Project> owners = ownersAmong(projects, videos, read);
            QSet<QString> cut;
            for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
                if (holdsCut(it.value()))
                    cut.insert(it.key());
            }
            return cut;
        });
    co_return co_await asking;
}

QCoro::Task<> AppStore::queueFromWatchedFolder(QStringList videos)
{
    QPointer<AppStore> self(this);
    // Decided before the first import, so the imports of this hand-over do not change it.
    const QFuture<QHash<QString, Project>> asking = knownProjects(videos);
    const QHash<QString, Project> owners = co_await asking;
    for (const QString &video : std::as_const(videos)) {
        if (!self)
            co_return;
        if (const auto owner = owners.constFind(video); owner != owners.cend()) {
            // Already a project: never imported a second time, cut when it has no cut yet.
            if (!QFileInfo::exists(QDir(owner->editDirPath()).filePath(u"edit.edl.json"_s)))
                queueCutIfNew(*owner);
            continue;
        }
        QCoro::Task<std::optional<Project>> importing =
            self->importMedia(video, false, BannerRule::keepShown);
        const std::optional<Project> imported = co_await std::move(importing);
        if (!self)
            co_return;
        if (imported && m_selectedProjectID.isEmpty())
            setSelectedProjectID(imported->id());
        if (imported)
            queueCutIfNew(*imported);
    }
}

QCoro::Task<> AppStore::reloadProject(QString projectID, std::function<bool()> whileCurrent)
{
    if (!whileCurrent || !whileCurrent() || !m_library)
        co_return;
    const std::optional<Project> listed = m_library->project(projectID);
    if (!listed)
        co_return;
    const QPointer<projects::ProjectLibrary> library(m_library);
    QCoro::Task<projects::ProjectLibrary::OpenResult> opening =
        library->openProject(listed->editDirPath(), whileCurrent);
    co_await std::move(opening); // a folder that cannot be read is the library's to handle
}

QCoro::Task<> AppStore::reloadProject(QString projectID)
{
    if (!m_library)
        co_return;
    const std::optional<Project> listed = m_library->project(projectID);
    if (!listed)
        co_return;
    const QPointer<projects::ProjectLibrary> library(m_library);
    QCoro::Task<projects::ProjectLibrary::OpenResult> opening = library->openProject(listed->editDirPath());
    co_await std::move(opening);
}

void AppStore::setClaudeCodeRequestSource(std::shared_ptr<ClaudeCodeRequestSource> source)
{
    m_claudeCodeRequests = std::move(source);
}

void AppStore::openExternalRequests(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        ExternalOpenRequest::handle(ExternalOpenRequest::urlForArgument(argument), this,
                                    m_claudeCodeRequests.get());
}

} // namespace lumvarde::app
