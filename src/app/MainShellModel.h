#pragma once

#include "autocut/JobsPanelModel.h"
#include "copilot/CopilotModel.h"
#include "copilot/CopilotPanelViewModel.h"

#include "autocut/AutoCutQueue.h"
#include "execution/EngineClient.h"
#include "preferences/Settings.h"
#include "projects/FolderWatcher.h"
#include "projects/ProjectLibrary.h"
#include "readiness/ReadinessModel.h"
#include "review/ProjectWorkspace.h"
#include "search/VisualModelLoader.h"
#include "settings/WatchFolderModel.h"
#include "support/ActiveJobRegistry.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::app {

class AppState;

// What the main shell shows and does: the project list and its empty state, the detail column (the
// selected project or the first-cut invitation), the import error banner, the toolbar's actions,
// and the movie drop over the window. The view binds to it and holds no logic of its own.
//
// One per shown shell, on the GUI thread. Everything in its inputs must outlive it.
class MainShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the main shell's model.")
    LUMVARDE_CONSTANT(lumvarde::projects::ProjectLibrary *, library)
    // The list is known to be empty: the index was read and holds no project.
    LUMVARDE_COMPUTED_ON(bool, libraryEmpty, libraryChanged)
    // The index is still being read and nothing is listed yet.
    LUMVARDE_COMPUTED_ON(bool, libraryLoading, libraryChanged)
    Q_PROPERTY(QString selectedProjectID READ selectedProjectID WRITE select NOTIFY selectionChanged)
    // The selection names a project the library lists: the detail column shows it, and visual
    // search may open for it.
    LUMVARDE_COMPUTED_ON(bool, hasSelectedProject, selectionChanged)
    Q_PROPERTY(bool visualSearchEnabled READ hasSelectedProject NOTIFY selectionChanged)
    LUMVARDE_COMPUTED_ON(QString, selectedDisplayName, selectionChanged)
    LUMVARDE_COMPUTED_ON(QString, selectedStatusLabel, selectionChanged)
    LUMVARDE_COMPUTED_ON(QString, selectedSourcePath, selectionChanged)
    // Grows whenever a row's status text may have changed; rows re-read statusLabel() then.
    Q_PROPERTY(int statusRevision READ statusRevision NOTIFY libraryChanged)
    LUMVARDE_COMPUTED_ON(bool, importBannerShown, importBannerChanged)
    LUMVARDE_COMPUTED_ON(QString, importBannerTitle, importBannerChanged)
    LUMVARDE_COMPUTED_ON(QString, importBannerMessage, importBannerChanged)
    LUMVARDE_COMPUTED_ON(QString, importBannerDetail, importBannerChanged)
    LUMVARDE_COMPUTED_ON(QString, settingsResetNotice, settingsResetNoticeChanged)
    Q_PROPERTY(QStringList movieNameFilters READ movieNameFilters CONSTANT)
    // The jobs panel of the selected project.
    Q_PROPERTY(lumvarde::autocut::JobsPanelModel *jobsPanel READ jobsPanel CONSTANT)
    // The watch folder's strip at the bottom of the sidebar.
    Q_PROPERTY(lumvarde::settings::WatchFolderModel *watchFolder READ watchFolder CONSTANT)
    // What the detail column shows of the selected project: load error, jobs panel or review.
    Q_PROPERTY(lumvarde::review::ProjectWorkspace *workspace READ workspace CONSTANT)
    // The Copilot panel of the review's project, with its dictation and voice; none without a
    // review or a Copilot.
    Q_PROPERTY(
        lumvarde::copilot::CopilotPanelViewModel *copilotPanel READ copilotPanel NOTIFY copilotPanelChanged)
    // The Copilot that panel shows.
    LUMVARDE_COMPUTED_ON(QObject *, copilot, copilotPanelChanged)
    // Where the import panel opens: the user's videos folder, else the home folder.
    Q_PROPERTY(QUrl importFolder READ importFolder CONSTANT)

public:
    // Whether the selected project exists and its cut was read: the tour then shows the review.
    [[nodiscard]] Q_INVOKABLE bool selectedProjectHasCut() const;
    using ImportPaths = std::function<void(const QStringList &paths)>;

    // What the shell is made of (AppComposition::mainShell() fills it for the application).
    struct Inputs
    {
        // The application's state the shell shows and changes: the selection, the import banner,
        // the settings notice, the running stages, the library's first load and the settings tab
        // asked for.
        AppState *state = nullptr;
        // Reads the library's index once per start and selects its first project when nothing is
        // selected; ends when the library is loaded.
        std::function<QCoro::Task<>()> loadLibrary{};
        projects::ProjectLibrary *library = nullptr;
        preferences::Settings *settings = nullptr;
        autocut::AutoCutQueue *autoCut = nullptr;
        readiness::ReadinessModel *readiness = nullptr;
        projects::FolderWatcher *folderWatch = nullptr;
        // The application's one watch-folder model, for the sidebar's status line.
        settings::WatchFolderModel *watchFolder = nullptr;
        // The Copilot panel's dictation and voice: the engine of the moment, the keyring reader
        // and the registry their runs join.
        std::function<execution::EngineClient()> engine{};
        std::function<std::optional<QString>(const QString &account)> keychainRead{};
        support::ActiveJobRegistry *registry = nullptr;
        // The application's one visual-search model, made on first use.
        std::function<search::VisualModelLoader *()> visualModelLoader{};
        // Makes the review of a selected project with a cut; none shows no review.
        review::ProjectWorkspace::SessionFactory makeReview{};
        // Hands videos to the application's serial import.
        ImportPaths importPaths{};
        // Carries out a readiness fix the jobs panel offers, as the main window's other fixes are.
        std::function<void(const readiness::FixAction &fix)> performReadinessFix{};
    };

    explicit MainShellModel(Inputs inputs, QObject *parent = nullptr);

    // The local files among dropped URLs that are movies, in the order dropped.
    [[nodiscard]] static QStringList droppedMovies(const QList<QUrl> &urls);
    // The import panel's filter: the movie extensions in both cases.
    [[nodiscard]] static QStringList movieNameFilters();
    [[nodiscard]] static QUrl importFolder();
    // The banner's headline: the given title, or "Import failed" without one.
    [[nodiscard]] static QString importBannerTitle(const QString &title);

    [[nodiscard]] QString selectedProjectID() const;
    void select(const QString &id);
    [[nodiscard]] int statusRevision() const { return m_statusRevision; }

    // The row's status line; empty for a project the library does not list.
    Q_INVOKABLE QString statusLabel(const QString &projectID) const;
    [[nodiscard]] settings::WatchFolderModel *watchFolder() const { return m_watchFolder; }
    [[nodiscard]] autocut::JobsPanelModel *jobsPanel() const { return m_jobsPanel; }
    [[nodiscard]] review::ProjectWorkspace *workspace() const { return m_workspace; }
    [[nodiscard]] lumvarde::copilot::CopilotPanelViewModel *copilotPanel() const { return m_copilotPanel; }
    // A drop on the window: imports the movies among the URLs in one go and tells whether the
    // drop is accepted (it is when at least one movie was among them).
    Q_INVOKABLE bool acceptDrop(const QList<QUrl> &urls);
    // The file chosen in the import panel.
    Q_INVOKABLE void importChosenFile(const QUrl &url);
    // The banner's close button: clears its three texts.
    Q_INVOKABLE void dismissImportError();
    Q_INVOKABLE void dismissSettingsResetNotice();
    // The shell's start-up work each time it is shown: the library is loaded and, when nothing
    // is selected, its first project selected; then the watch folder starts as the settings say,
    // unless it already watches or waits for its folder.
    Q_INVOKABLE void start();
    // A new visual search for the selected project, over the application's one model loader; none
    // without a selection or a loader. The caller's QML owns it: dropping it ends that search.
    Q_INVOKABLE QObject *makeVisualSearch();

Q_SIGNALS:
    void libraryChanged();
    void selectionChanged();
    void importBannerChanged();
    void settingsResetNoticeChanged();
    void copilotPanelChanged();

private:
    QCoro::Task<> startUp();
    [[nodiscard]] std::optional<project::Project> selectedProject() const;
    void libraryDidChange();

    void followSelection();
    // A new Copilot panel for a new review session; the old one goes with its session.
    void followSession();

    QPointer<AppState> m_state;
    std::function<QCoro::Task<>()> m_loadLibrary;
    QPointer<projects::ProjectLibrary> m_library;
    QPointer<preferences::Settings> m_settings;
    QPointer<autocut::AutoCutQueue> m_autoCut;
    QPointer<readiness::ReadinessModel> m_readiness;
    QPointer<projects::FolderWatcher> m_folderWatch;
    QPointer<settings::WatchFolderModel> m_watchFolder;
    std::function<execution::EngineClient()> m_engine;
    std::function<std::optional<QString>(const QString &account)> m_keychainRead;
    support::ActiveJobRegistry *m_registry = nullptr;
    std::function<search::VisualModelLoader *()> m_visualModelLoader;
    autocut::JobsPanelModel *m_jobsPanel = nullptr;
    review::ProjectWorkspace *m_workspace = nullptr;
    QPointer<lumvarde::copilot::CopilotPanelViewModel> m_copilotPanel;
    QPointer<lumvarde::copilot::CopilotModel> m_copilot;
    ImportPaths m_importPaths;
    int m_statusRevision = 0;
};

} // namespace lumvarde::app
