/*
 * Runs the application-wide store: it brings videos into the project library one at a time, queues
 * automatic cuts for new projects and answers the watch folder's questions. Dropped and watched
 * videos both reach importMedia(), which chains imports through ImportLink objects and hands each
 * one to performImport(); its project then goes to queueCutIfNew(). Both paths share the list of
 * arriving videos, the selection and the import banner. Coroutines take a RunGuard before their
 * first suspension and ask it before touching the store again. File system lookups for project
 * ownership run on the project store's worker over copied data.
 */
#include "app/AppStore.h"

#include "app/AssistantFactory.h"
#include "app/ExternalOpenRequest.h"
#include "assistant/OutputLanguage.h"
#include "execution/Run.h"
#include "project/SandboxGrantStore.h"
#include "project/SandboxScope.h"
#include "projects/ProjectLibrary.h"
#include "support/ActiveJobRegistry.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroSignal>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::project::Project;
using lumvarde::project::SourceIdentity;

namespace lumvarde::app {

// One link of the import chain: finished once its import has ended, whatever the outcome.
class ImportLink : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] bool isFinished() const { return m_finished; }
    void finish()
    {
        // The flag is set before the signal, so whoever looks after the emission sees a finished
        // link and does not wait for a signal that will not come again.
        m_finished = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
};

AppStore::AppStore(Inputs inputs, Services services, QObject *parent)
    : QObject(parent), m_ownedIndex(std::move(inputs.ownedIndex)),
      m_ownedLibrary(std::move(inputs.ownedLibrary)), m_settings(inputs.settings), m_library(inputs.library),
      m_registry(*inputs.registry), m_factors(*inputs.factors),
      m_importService(std::move(inputs.importService)), m_keychainRead(std::move(inputs.keychainRead)),
      m_youtubeTokenKeychain(std::move(inputs.youtubeTokenKeychain)),
      m_pathResolver(std::move(inputs.pathResolver)), m_state(new AppState(this)),
      m_assistantPermissions(std::move(services.assistantPermissions)), m_readiness(services.readiness),
      m_autoCut(services.autoCut), m_folderWatch(services.folderWatch)
{
    Q_ASSERT(m_settings);
    Q_ASSERT(m_library);
    // Moving the owning pointer leaves the object where it is, so the raw library pointer stays
    // valid. When both are given they must name the same library, or the store would work on one
    // and keep another alive.
    Q_ASSERT(!m_ownedLibrary || m_ownedLibrary.get() == m_library);
    if (const QString aside = m_settings->defaults()->movedAsidePath(); !aside.isEmpty()) {
        //: Shown once after start; %1 is the file name the unreadable settings were kept under
        m_state->setSettingsResetNotice(
            tr("Your settings file could not be read, so Lumvarde started with default "
               "settings. The old file was kept as %1.")
                .arg(QFileInfo(aside).fileName()));
    }
    Q_ASSERT(m_importService);
    // With no reader given, an empty answer stands in, so callers can call keychainRead() without
    // first testing it.
    if (!m_keychainRead)
        m_keychainRead = [](const QString &) { return std::optional<QString>(); };
    if (!m_youtubeTokenKeychain)
        m_youtubeTokenKeychain = std::make_shared<publish::RealYouTubeTokenKeychain>(true);
    // Each service may be null. Those given become children of the store and are deleted by the
    // QObject base, after the store's own members are gone.
    for (QObject *service : std::initializer_list<QObject *>{m_readiness, m_autoCut, m_folderWatch}) {
        if (service)
            service->setParent(this);
    }
    // The watch folder's two questions are the store's to answer.
    if (m_folderWatch) {
        // Both callbacks hold a bare pointer to the store; the watcher is its child and is deleted
        // along with it.
        m_folderWatch->setAlreadyCut(
            [this](QStringList videos) { return watchedVideosAlreadyCut(std::move(videos)); });
        m_folderWatch->setOnFound(
            [this](QStringList videos) { return queueFromWatchedFolder(std::move(videos)); });
    }
}

void AppStore::queueCutIfNew(const Project &project)
{
    // The setting is read again here, after the import, so switching it off while a video is being
    // imported keeps that video out of the queue. cutsNewVideos() also vouches that m_autoCut is
    // not null for the call below.
    if (!cutsNewVideos() || project.edl || project.loadError)
        return;
    m_autoCut->enqueue(project, autocut::AutoCutQueue::Mode::autoCut, true, true);
}

// False as well when the store was made without a cut queue, whatever the setting says.
bool AppStore::cutsNewVideos() const
{
    return m_autoCut && m_settings->autoCut()->autoCutOnImport();
}

QStringList AppStore::arrivingDisplayNames() const
{
    QStringList names;
    for (const QString &path : m_arriving)
        names << projects::ImportService::displayNameFor(path);
    return names;
}

void AppStore::markArriving(const QString &sourcePath)
{
    // Duplicates are kept: a path marked twice stands in the list twice and needs two calls of
    // unmarkArriving(), since removeOne() takes out a single entry.
    m_arriving.append(sourcePath);
    Q_EMIT arrivingChanged();
}

void AppStore::unmarkArriving(const QString &sourcePath)
{
    // An unknown path changes nothing and emits nothing. The path must be spelled exactly as it
    // was marked, because the strings are compared as they are.
    if (m_arriving.removeOne(sourcePath))
        Q_EMIT arrivingChanged();
}

AppStore::~AppStore() = default;

QCoro::Task<> AppStore::bootstrap()
{
    // The guard lives in the coroutine's own frame, so it can still be asked when the store has
    // been destroyed during the wait.
    const execution::RunGuard self = execution::RunGuard::of(this);
    QCoro::Task<> loading = m_library->loadFromCache();
    co_await std::move(loading);
    if (!self.still())
        co_return;
    // Asked after the load, not before, so that a selection made while the library was loading
    // wins. An empty library leaves the selection empty.
    if (m_state->selectedProjectID().isEmpty() && !m_library->projects().isEmpty())
        m_state->setSelectedProjectID(m_library->projects().first().id());
    // Set last, so whoever reacts to the loaded flag finds the projects and the first selection in
    // place.
    m_state->setLibraryLoaded(true);
    qCInfo(Log::library) << "library listed:" << m_library->count() << "projects";
}

QCoro::Task<std::optional<Project>> AppStore::importMedia(QString sourcePath, bool select, BannerRule banner)
{
    // The tail is read and replaced before the first suspension, so the order of calls fixes the
    // order of imports. With calls A, B and C in a row, B waits for A's link and C for B's, even
    // though B has not started yet.
    const std::shared_ptr<ImportLink> predecessor = m_importTail;
    const auto link = std::make_shared<ImportLink>();
    m_importTail = link;
    const execution::RunGuard self = execution::RunGuard::of(this);

    // A finished predecessor has already sent its signal; waiting for it then would never end.
    if (predecessor && !predecessor->isFinished()) {
        auto previousFinished = qCoro(predecessor.get(), &ImportLink::finished);
        co_await std::move(previousFinished);
    }
    std::optional<Project> project;
    // With the store gone the import is skipped and the result stays empty, but the link below is
    // still finished.
    if (self.still()) {
        QCoro::Task<std::optional<Project>> importing = performImport(std::move(sourcePath), select, banner);
        project = co_await std::move(importing);
    }
    // Must be reached on every path, after a failure and after the store's end too, or all later
    // links would wait forever. The link is held by this frame, not only by the store, so it is
    // still valid here.
    link->finish();
    co_return project;
}

QCoro::Task<std::optional<Project>> AppStore::performImport(QString sourcePath, bool select,
                                                            BannerRule banner)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    QCoro::Task<projects::ImportResult> importing = m_importService->importSnapshot(sourcePath);
    projects::ImportResult result = co_await std::move(importing);
    if (!self.still())
        co_return std::nullopt;
    if (!result) {
        const QString detail = describe(result.error());
        // An attended failure replaces whatever the banner shows; an unattended one is shown only
        // if the banner is empty. The log line below is written in both cases.
        if (banner == BannerRule::attended || m_state->lastImportError().isEmpty())
            m_state->setImportErrorTexts(readableImportError(result.error()), detail, {});
        qCCritical(Log::app) << "import failed:" << Log::priv(detail);
        co_return std::nullopt;
    }
    QCoro::Task<Project> adding = m_library->add(std::move(result).value());
    const Project project = co_await std::move(adding);
    // The library has already taken the project, so it is returned even though the store is gone;
    // only the selection and the banner are left untouched.
    if (!self.still())
        co_return project;
    if (select)
        m_state->setSelectedProjectID(project.id());
    if (banner == BannerRule::attended)
        m_state->setImportErrorTexts({}, {}, {});
    qCInfo(Log::app) << "imported project" << Log::priv(project.id().text());
    co_return project;
}

QCoro::Task<> AppStore::importForCutting(QStringList sourcePaths)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    // Every video of the list is on its way into the line until its own import has ended.
    const bool arriving = cutsNewVideos();
    if (arriving) {
        for (const QString &path : std::as_const(sourcePaths))
            markArriving(path);
    }
    // The first failure of the list is what the banner tells; later videos neither clear nor replace it.
    bool failed = false;
    for (qsizetype position = 0; position < sourcePaths.size(); ++position) {
        if (!self.still())
            co_return;
        const QString path = sourcePaths.at(position);
        // Only position 0 may be selected; if it fails, no later video takes its place. For a list
        // of good, bad, good: the first clears the banner, the second runs attended and shows its
        // error, and the third runs with keepShown, so its success leaves that error standing.
        QCoro::Task<std::optional<Project>> importing =
            importMedia(path, position == 0, failed ? BannerRule::keepShown : BannerRule::attended);
        const std::optional<Project> imported = co_await std::move(importing);
        if (!self.still())
            co_return;
        // Unmarked after a failure too, and before the project is queued, so the video does not
        // show both as arriving and as waiting in the queue.
        if (arriving)
            unmarkArriving(path);
        failed = failed || !imported;
        if (imported)
            queueCutIfNew(*imported);
    }
}

void AppStore::importUrls(const QList<QUrl> &urls)
{
    QStringList paths;
    // A URL that is not a local file is not dropped: its full text goes through the import chain
    // in place of a path.
    for (const QUrl &url : urls)
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    // Nobody awaits this run; the coroutine owns its list of paths, so the caller may return at
    // once.
    support::detach(importForCutting(std::move(paths)));
}

QString AppStore::readableImportError(const projects::ImportServiceFailure &failure)
{
    return bannerText(importFailure(failure));
}

namespace {

// Probed without a key even in API-key mode: a Keychain prompt is no part of a start-up choice.
QCoro::Task<assistant::BrainReadiness> migrationReadiness(QPointer<preferences::Settings> settings,
                                                          QString language, QString provider,
                                                          execution::PathResolver resolver)
{
    // The probe may run after the settings are gone, hence the QPointer; the answer is then
    // unknown rather than a crash.
    if (!settings)
        co_return assistant::BrainReadiness::unknown();
    // The provider is held in this frame until its readiness answer has arrived.
    const auto brain = AssistantFactory::brainProvider(provider, *settings, {}, language, resolver);
    co_return co_await brain->readiness();
}

} // namespace

void AppStore::setYouTubeTokenKeychain(std::shared_ptr<publish::YouTubeTokenKeychain> keychain)
{
    Q_ASSERT(keychain);
    m_youtubeTokenKeychain = std::move(keychain);
}

QString AppStore::brainOutputLanguage() const
{
    // A selected id that the library does not list counts as no selection and falls through to the
    // default.
    if (!m_state->selectedProjectID().isEmpty() && m_library->project(m_state->selectedProjectID()))
        return m_library->outputLanguage(m_state->selectedProjectID());
    return assistant::OutputLanguage::resolve(std::nullopt);
}

QCoro::Task<> AppStore::migrateOpenRouterAssistant(preferences::Settings::MigrationProbe probe)
{
    // The language is fixed when the migration starts; selecting another project during the probes
    // does not change it.
    const QString language = brainOutputLanguage();
    QPointer<preferences::Settings> settings = m_settings;
    // The default probe captures copies and a QPointer but not the store, so it can be called
    // without the store being alive.
    if (!probe)
        probe = [settings, language, resolver = pathResolver()](QString provider) {
            return migrationReadiness(settings, language, std::move(provider), resolver);
        };
    auto migrating = m_settings->finishOpenRouterAssistantMigration(10, std::move(probe));
    co_await std::move(migrating);
}

// The roads that do not start in a window: the watch folder's hand-over, the reload of a project
// from its edit folder, and requests of other programs.

namespace {

bool exists(const QString &path)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link whose target is gone counts as missing. A directory
    // counts as existing.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// The cut's name in the project's edit folder, whatever kind of entry it is.
bool holdsCut(const Project &project)
{
    struct stat info
    {
    };
    const QString cut = project.editFolder().cut();
    // lstat() looks at the entry itself, so even a link that leads nowhere counts as a cut here.
    return ::lstat(QFile::encodeName(cut).constData(), &info) == 0;
}

// Absolute, dot segments removed, symbolic links resolved as far as the path exists.
QString standardized(const QString &path)
{
    return project::SandboxGrantStore::standardize(path);
}

bool compatible(const std::optional<SourceIdentity> &recorded, const std::optional<SourceIdentity> &current)
{
    // Only two known and different identities speak against a match; if either is missing the
    // answer is yes, which leaves the decision to the path or the bookmark.
    return !recorded || !current || *recorded == *current;
}

} // namespace

namespace {

// The owners of the videos among the listed projects (see AppStore::knownProjects()). Any thread.
QHash<QString, Project> ownersAmong(const QList<Project> &projects, const QStringList &videos,
                                    const projects::ImportService::ReadIdentity &read)
{
    // Without a reader every current identity is empty, so compatible() rules nothing out and
    // paths and bookmarks alone decide.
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
        // The first project in list order keeps the path. Keys are standardized, so two spellings
        // of one file meet in the same entry.
        if (!byPath.contains(key))
            byPath.insert(key, project);
        // Only projects whose recorded source no longer exists are looked at as possibly moved;
        // this spares resolving bookmarks for the rest.
        if (!exists(recorded))
            missingSource.append(project);
    }

    for (const QString &video : videos) {
        const std::optional<SourceIdentity> identity = readIdentity(video);
        const QString key = standardized(video);

        // The order matters, because the first candidate that passes wins: the project recorded at
        // this path comes before those whose source may have moved here.
        QList<Project> candidates;
        if (const auto it = byPath.constFind(key); it != byPath.cend())
            candidates.append(*it);
        // The identity check comes before any bookmark is resolved and drops projects whose video
        // is known to be another one.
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
                // The path matches but another file now lies there, so this project does not own
                // it; a later candidate still may.
                continue;
            }
            // Recorded elsewhere: the project's own source is still where it was.
            if (exists(state.sourcePath) && compatible(state.sourceIdentity, readIdentity(state.sourcePath)))
                continue;
            // A compatible identity alone proves nothing, since it may merely be unknown. Without
            // a bookmark there is no trail to this file.
            if (!state.sourceBookmark)
                continue;
            // Example: a project recorded /v/a.mp4, which was since moved to /w/b.mp4. For the
            // video /w/b.mp4 no path entry matches, but the project is in missingSource, its
            // bookmark resolves to /w/b.mp4, and so it owns the video.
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
    // The project list, the videos and the reader are copied on the calling thread, so the worker
    // never touches the store or the live library.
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
            // The keys are the video paths exactly as they were passed in, not their standardized
            // form, so the caller can match them against its own list. Videos without an owner are
            // left out.
            for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
                if (holdsCut(it.value()))
                    cut.insert(it.key());
            }
            return cut;
        });
    // Nothing of the store is used after this wait, so no guard is needed.
    co_return co_await asking;
}

QCoro::Task<> AppStore::queueFromWatchedFolder(QStringList videos)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    // On their way into the line from the start: whom they belong to is worked out first.
    const bool arriving = cutsNewVideos();
    if (arriving) {
        for (const QString &video : std::as_const(videos))
            markArriving(video);
    }
    // Decided before the first import, so the imports of this hand-over do not change it.
    const QFuture<QHash<QString, Project>> asking = knownProjects(videos);
    const QHash<QString, Project> owners = co_await asking;
    for (const QString &video : std::as_const(videos)) {
        if (!self.still())
            co_return;
        if (const auto owner = owners.constFind(video); owner != owners.cend()) {
            if (arriving)
                unmarkArriving(video);
            // Already a project: never imported a second time, cut when it has no cut yet.
            if (!QFileInfo::exists(owner->editFolder().cut()))
                queueCutIfNew(*owner);
            continue;
        }
        // Imported unselected and with keepShown, as nobody at the screen asked for this video:
        // neither its success nor its failure disturbs a banner already shown.
        QCoro::Task<std::optional<Project>> importing = importMedia(video, false, BannerRule::keepShown);
        const std::optional<Project> imported = co_await std::move(importing);
        if (!self.still())
            co_return;
        if (arriving)
            unmarkArriving(video);
        // Asked after each import, so a selection the user made meanwhile stays. If nothing is
        // selected and the first video fails, the second one that succeeds is selected, unlike in
        // importForCutting().
        if (imported && m_state->selectedProjectID().isEmpty())
            m_state->setSelectedProjectID(imported->id());
        if (imported)
            queueCutIfNew(*imported);
    }
}

QCoro::Task<> AppStore::reloadProject(project::ProjectId projectID, std::function<bool()> whileCurrent)
{
    // An empty condition counts as no longer current, so nothing is read.
    if (!whileCurrent || !whileCurrent() || !m_library)
        co_return;
    const std::optional<Project> listed = m_library->project(projectID);
    if (!listed)
        co_return;
    const QPointer<projects::ProjectLibrary> library(m_library);
    // The condition travels on to the library, because it may stop holding while the folder is
    // being read.
    QCoro::Task<projects::ProjectLibrary::OpenResult> opening =
        library->openProject(listed->editDirPath(), whileCurrent);
    co_await std::move(opening); // a folder that cannot be read is the library's to handle
}

QCoro::Task<> AppStore::reloadProject(project::ProjectId projectID)
{
    return reloadProject(std::move(projectID), [] { return true; });
}

void AppStore::setClaudeCodeRequestSource(std::shared_ptr<ClaudeCodeRequestSource> source)
{
    m_claudeCodeRequests = std::move(source);
}

void AppStore::openExternalRequests(const QStringList &arguments, const QString &directory)
{
    // Arguments are handled in order, one call each. The request source is lent as a bare pointer,
    // null until setClaudeCodeRequestSource() has supplied one; ownership stays with the store.
    for (const QString &argument : arguments)
        ExternalOpenRequest::handle(ExternalOpenRequest::urlForArgument(argument, directory), this,
                                    m_claudeCodeRequests.get());
}

} // namespace lumvarde::app

#include "AppStore.moc"

#include "moc_AppStore.cpp"
