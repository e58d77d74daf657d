/*
 * Backs the main window's shell: it turns the application state, the project library and the
 * automatic-cut queue into the texts and flags that views read, and passes drops, chosen files and
 * selections back. A selection goes out through AppState and returns as selectionChanged, on which
 * followSelection() hands the project to the jobs panel and the workspace; a new workspace session
 * then makes followSession() rebuild the copilot panel. Library, stage and run changes meet in
 * libraryDidChange(), which also raises selectionChanged, so both paths end in the same refresh.
 * The constructor wires all this; start() separately loads the library and then starts the folder
 * watcher.
 */
#include "app/MainShellModel.h"

#include "app/AppState.h"
#include "copilot/CopilotInputModels.h"
#include "execution/Run.h"
#include "projects/FolderWatcher.h"
#include "projects/ImportService.h"
#include "projects/ProjectLibrary.h"
#include "search/VisualSearchSheet.h"
#include "support/Detach.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

// The callables are moved out of inputs in two stages: some here, and performReadinessFix and
// makeReview in the body. Nothing may read one of them from inputs after its move; use the member
// instead.
MainShellModel::MainShellModel(Inputs inputs, QObject *parent)
    : QObject(parent), m_state(inputs.state), m_loadLibrary(std::move(inputs.loadLibrary)),
      m_library(inputs.library), m_settings(inputs.settings), m_autoCut(inputs.autoCut),
      m_readiness(inputs.readiness), m_folderWatch(inputs.folderWatch), m_watchFolder(inputs.watchFolder),
      m_engine(std::move(inputs.engine)), m_keychainRead(std::move(inputs.keychainRead)),
      m_registry(inputs.registry), m_visualModelLoader(std::move(inputs.visualModelLoader)),
      m_importPaths(std::move(inputs.importPaths))
{
    AppState *state = inputs.state;
    Q_ASSERT(state);
    Q_ASSERT(m_importPaths);
    connect(state, &AppState::selectedProjectIDChanged, this, &MainShellModel::selectionChanged);
    m_jobsPanel = new autocut::JobsPanelModel(this);
    m_jobsPanel->setQueue(m_autoCut);
    m_jobsPanel->setSettings(m_settings);
    // Looks the project up on each call rather than keeping a copy, so the panel gets the
    // library's present record; with no library every id is unknown.
    m_jobsPanel->setProjectLookup(
        [library = m_library](const project::ProjectId &id) -> std::optional<project::Project> {
            return library ? library->project(id) : std::nullopt;
        });
    m_jobsPanel->setFixHandler(std::move(inputs.performReadinessFix));
    m_workspace = new review::ProjectWorkspace(std::move(inputs.makeReview), this);
    // Both connections come before the first followSelection(), so a session that call opens for
    // an already selected project reaches followSession() too.
    connect(m_workspace, &review::ProjectWorkspace::sessionChanged, this, &MainShellModel::followSession);
    connect(this, &MainShellModel::selectionChanged, this, &MainShellModel::followSelection);
    followSelection();
    connect(state, &AppState::lastImportErrorChanged, this, &MainShellModel::importBannerChanged);
    connect(state, &AppState::lastImportErrorDetailChanged, this, &MainShellModel::importBannerChanged);
    connect(state, &AppState::lastImportErrorTitleChanged, this, &MainShellModel::importBannerChanged);
    connect(state, &AppState::settingsResetNoticeChanged, this, &MainShellModel::settingsResetNoticeChanged);
    connect(state, &AppState::runningStagesChanged, this, &MainShellModel::libraryDidChange);
    connect(state, &AppState::libraryLoadedChanged, this, &MainShellModel::libraryDidChange);
    // Run states feed the sidebar status labels, so a change in the queue counts as a library
    // change although no project record changed.
    if (m_autoCut)
        connect(m_autoCut, &autocut::AutoCutQueue::runStatesChanged, this, &MainShellModel::libraryDidChange);
    if (projects::ProjectLibrary *projects = m_library) {
        connect(projects, &projects::ProjectLibrary::projectsChanged, this,
                &MainShellModel::libraryDidChange);
        // Edits to existing rows arrive as dataChanged, so listening to projectsChanged alone
        // could leave labels and the selected project's copies stale.
        connect(projects, &QAbstractItemModel::dataChanged, this, &MainShellModel::libraryDidChange);
    }
}

// Keeps the order of the drop and silently leaves out remote URLs and files that ImportService
// does not take for movies; the result may be empty.
QStringList MainShellModel::droppedMovies(const QList<QUrl> &urls)
{
    QStringList movies;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (projects::ImportService::isMovie(path))
            movies << path;
    }
    return movies;
}

QStringList MainShellModel::movieNameFilters()
{
    static const QStringList extensions{u"mov"_s, u"mp4"_s,  u"m4v"_s, u"mkv"_s,  u"webm"_s, u"avi"_s,
                                        u"mpg"_s, u"mpeg"_s, u"mts"_s, u"m2ts"_s, u"3gp"_s,  u"dv"_s,
                                        u"flv"_s, u"wmv"_s,  u"ogv"_s, u"mxf"_s,  u"qt"_s};
    QStringList patterns;
    // Each extension is listed in lower and upper case for dialogs that match case: "3gp" gives
    // "*.3gp *.3GP". A mixed spelling such as "*.Mov" is not listed. All patterns are joined by
    // spaces into a single filter entry.
    for (const QString &extension : extensions)
        patterns << u"*."_s + extension << u"*."_s + extension.toUpper();
    //: Import panel filter; %1 is the list of file patterns
    return {QCoreApplication::translate("MainShell", "Movies (%1)").arg(patterns.join(u' '))};
}

// The videos folder counts only if it exists as a directory; otherwise the panel opens in the home
// folder.
QUrl MainShellModel::importFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return QUrl::fromLocalFile(videos);
    return QUrl::fromLocalFile(QDir::homePath());
}

QString MainShellModel::importBannerTitle(const QString &title)
{
    if (!title.isEmpty())
        return title;
    //: Import error banner headline when the failure has no title of its own
    return QCoreApplication::translate("ImportBanner", "Import failed");
}

projects::ProjectLibrary *MainShellModel::library() const
{
    return m_library;
}

// Empty and loading exclude each other, and both can be false: before the load has ended, a
// library with no projects is loading, while one that already holds a project is neither. A
// missing library is empty, not loading.
bool MainShellModel::libraryEmpty() const
{
    const projects::ProjectLibrary *projects = library();
    return !libraryLoading() && (!projects || projects->projects().isEmpty());
}

bool MainShellModel::libraryLoading() const
{
    const projects::ProjectLibrary *projects = library();
    return m_state && !m_state->libraryLoaded() && projects && projects->projects().isEmpty();
}

QString MainShellModel::selectedProjectID() const
{
    return m_state ? m_state->selectedProjectID().text() : QString();
}

// Only writes to the state; selectionChanged follows from the state's own signal, so a selection
// made elsewhere takes the same path.
void MainShellModel::select(const QString &id)
{
    if (m_state)
        m_state->setSelectedProjectID(project::ProjectId::fromText(id));
}

// Yields none without a state, a library or a selected id, and also when the library does not find
// the id. The selected… getters build on this and turn none into false or an empty string.
std::optional<project::Project> MainShellModel::selectedProject() const
{
    const projects::ProjectLibrary *projects = library();
    const project::ProjectId id = m_state ? m_state->selectedProjectID() : project::ProjectId();
    if (!projects || id.isEmpty())
        return std::nullopt;
    return projects->project(id);
}

// Tests only that an edit list is present, not what it contains.
bool MainShellModel::selectedProjectHasCut() const
{
    const auto project = selectedProject();
    return project && project->edl.has_value();
}

bool MainShellModel::hasSelectedProject() const
{
    return selectedProject().has_value();
}

QString MainShellModel::selectedDisplayName() const
{
    const auto project = selectedProject();
    return project ? project->state.displayName : QString();
}

QString MainShellModel::selectedStatusLabel() const
{
    const auto project = selectedProject();
    return project && m_state ? m_state->sidebarStatusLabel(*project, m_autoCut) : QString();
}

QString MainShellModel::selectedSourcePath() const
{
    const auto project = selectedProject();
    return project ? project->sourcePath() : QString();
}

// The sheet is made without a parent and given to the QML engine, which collects it once no script
// refers to it. It gets the source path of the project selected now; callers must expect null when
// nothing is selected or no model loader was supplied.
QObject *MainShellModel::makeVisualSearch()
{
    const auto project = selectedProject();
    if (!project || !m_visualModelLoader)
        return nullptr;
    auto *sheet = new search::VisualSearchSheet(m_visualModelLoader(), project->sourcePath());
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

// The message alone decides whether the banner shows; a title or detail without a message does
// not.
bool MainShellModel::importBannerShown() const
{
    return m_state && !m_state->lastImportError().isEmpty();
}

// Falls back to the general headline even when there is no error, so it says nothing about whether
// the banner is shown.
QString MainShellModel::importBannerTitle() const
{
    return importBannerTitle(m_state ? m_state->lastImportErrorTitle() : QString());
}

QString MainShellModel::importBannerMessage() const
{
    return m_state ? m_state->lastImportError() : QString();
}

QString MainShellModel::importBannerDetail() const
{
    return m_state ? m_state->lastImportErrorDetail() : QString();
}

QString MainShellModel::statusLabel(const QString &projectID) const
{
    const std::optional<project::Project> project =
        m_library ? m_library->project(project::ProjectId::fromText(projectID)) : std::nullopt;
    return project && m_state ? m_state->sidebarStatusLabel(*project, m_autoCut) : QString();
}

// A mixed drop is accepted with its movies only; false means that it held none and nothing was
// handed on. True means handed over, not imported: failures show up later through the import
// banner.
bool MainShellModel::acceptDrop(const QList<QUrl> &urls)
{
    const QStringList movies = droppedMovies(urls);
    if (movies.isEmpty())
        return false;
    m_importPaths(movies);
    return true;
}

// Unlike acceptDrop(), this does not test for a movie; any local file is passed on.
void MainShellModel::importChosenFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    m_importPaths({url.toLocalFile()});
}

QString MainShellModel::settingsResetNotice() const
{
    return m_state ? m_state->settingsResetNotice() : QString();
}

void MainShellModel::dismissSettingsResetNotice()
{
    if (m_state)
        m_state->dismissSettingsResetNotice();
}

void MainShellModel::dismissImportError()
{
    if (m_state)
        m_state->dismissImportError();
}

void MainShellModel::start()
{
    support::detach(startUp());
}

QCoro::Task<> MainShellModel::startUp()
{
    // Taken before the first suspension, because this object may be destroyed during the load.
    // After the co_await, the code asks the guard first and uses the local watcher pointer instead
    // of a member.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Only the first attachment in the application's life counts.
    if (m_autoCut && !m_autoCut->hasGates())
        m_autoCut->attach(m_readiness);
    // The shell may go while the library loads; the watcher is the application's.
    const QPointer<projects::FolderWatcher> watcher = m_folderWatch;
    // Without a loader there is nothing to wait for and the watcher is considered at once;
    // otherwise it starts only after the load has finished.
    if (m_loadLibrary) {
        QCoro::Task<> loaded = m_loadLibrary();
        co_await std::move(loaded);
    }
    // A watcher that already watches, or waits for its folder to come back, is left alone.
    if (alive.still() && watcher && watcher->statusKind() == projects::FolderWatcher::StatusKind::off)
        watcher->start();
}

// Runs on library changes as well as on a new selection, so the panel and the workspace receive a
// fresh copy after each edit. With no project, all of them are cleared. The workspace comes last,
// so the jobs panel is already up to date when a session change follows.
void MainShellModel::followSelection()
{
    const std::optional<project::Project> project =
        m_state && m_library ? m_library->project(m_state->selectedProjectID()) : std::nullopt;
    m_jobsPanel->setProject(project);
    m_jobsPanel->setDisplayName(project ? project->state.displayName : QString());
    m_jobsPanel->setSourcePath(project ? project->sourcePath() : QString());
    m_workspace->setProject(project);
}

QObject *MainShellModel::copilot() const
{
    return m_copilotPanel ? m_copilot.data() : nullptr;
}

void MainShellModel::followSession()
{
    review::ReviewSession *session = m_workspace->session();
    // An approval the review's own relink withdrew is told again whenever the project is opened,
    // until the cut is approved anew.
    if (session) {
        // The lambda can hold the bare session pointer because the session is the sender, and the
        // connection ends with it. It only ever sets the flag; an empty notice leaves the stored
        // value as it is.
        connect(session, &review::ReviewSession::noticesChanged, this, [this, session] {
            if (m_library && !session->sourceApprovalNotice().isEmpty())
                m_library->setApprovalWithdrawn(session->project().id(), true);
        });
    }
    lumvarde::copilot::CopilotModel *copilot = session ? session->copilotModel() : nullptr;
    // The old panel is set aside and the members cleared first, so when any of the five needed
    // parts is missing, views are told of no panel rather than left with the previous one.
    QPointer<lumvarde::copilot::CopilotPanelViewModel> old = m_copilotPanel;
    m_copilotPanel = nullptr;
    m_copilot = nullptr;
    if (copilot && m_state && m_settings && m_engine && m_registry) {
        auto *panel = new lumvarde::copilot::CopilotPanelViewModel(this);
        panel->setSettings(m_settings);
        lumvarde::copilot::CopilotInputModels::Seams seams;
        seams.keychainRead = m_keychainRead;
        auto *inputs = new lumvarde::copilot::CopilotInputModels(copilot, m_settings, m_engine(), *m_registry,
                                                                 std::move(seams), panel);
        panel->setDictation(inputs->dictation());
        panel->setVoice(inputs->voice());
        // Captures the state instead of this, since the request needs nothing else from the shell.
        connect(panel, &lumvarde::copilot::CopilotPanelViewModel::assistantSettingsRequested, this,
                [state = m_state] {
                    if (state)
                        state->requestSettingsTab(u"brain"_s);
                });
        m_copilotPanel = panel;
        m_copilot = copilot;
    }
    Q_EMIT copilotPanelChanged();
    // The views let go of the old panel on the signal above.
    if (old)
        old->deleteLater();
}

void MainShellModel::libraryDidChange()
{
    // Raised before the signals so that whoever handles them already reads the new revision.
    ++m_statusRevision;
    Q_EMIT libraryChanged();
    // The selected row's texts may have changed with it.
    Q_EMIT selectionChanged();
}

} // namespace lumvarde::app

#include "moc_MainShellModel.cpp"
