#pragma once

#include "app/AppState.h"
#include "assistant/BrainProvider.h"
#include "assistant/PublishCopyRoute.h"
#include "autocut/AutoCutQueue.h"
#include "cut/JudgeModel.h"
#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "export/EnglishSubtitleAssistant.h"
#include "pipeline/PipelineStage.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "project/Project.h"
#include "projects/FolderWatcher.h"
#include "projects/ImportService.h"
#include "projects/IndexCache.h"
#include "projects/ProjectLibrary.h"
#include "publish/YouTubeTokenStore.h"
#include "readiness/AssistantFallback.h"
#include "readiness/ReadinessModel.h"
#include "support/Property.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class ActiveJobRegistry;
}
namespace pipeline {
class PipelineFactorStore;
}
} // namespace lumvarde

namespace lumvarde::app {

class ClaudeCodeRequestSource;
class ImportLink;

// The one application-wide model: the settings, the project library behind the sidebar, the
// imports, and the application's state (AppState: the selection, the import banner, the settings
// tab some view asks for, the export stage each project's review reports as running). Made once per process
// by the composition root (AppComposition::makeStore()) over the services the launch picked.
//
// Imports. Every video that becomes a project through the store passes one chain that runs the
// imports strictly one after the other, in the order importMedia() was called, whoever calls it;
// each caller gets its own import's project. A failed import ends its link normally, so the chain
// goes on with the next request. An import never fails towards its caller: a failure sets the three
// banner texts and logs "import failed", and the caller gets none; the selection and the library
// stay as they were. A successful import through the store clears all three banner texts.
//
// GUI thread. Coroutines check the store's liveness after every suspension; a store destroyed
// while an import runs lets that import finish without touching it.
class AppStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings CONSTANT)
    // The list of all projects behind the sidebar.
    Q_PROPERTY(lumvarde::projects::ProjectLibrary *library READ library CONSTANT)
    // What the windows show across the application: the selection, the import banner, the settings
    // tab asked for, the reset notice, the library's first load, the running stages.
    Q_PROPERTY(lumvarde::app::AppState *state READ state CONSTANT)
    Q_PROPERTY(lumvarde::projects::FolderWatcher *folderWatch READ folderWatch CONSTANT)
    // The one automatic cut queue.
    Q_PROPERTY(lumvarde::autocut::AutoCutQueue *autoCut READ autoCut CONSTANT)

public:
    // Reads one Keychain item; none when there is none or it cannot be read.
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;

    // The services the store is made over, picked once by the launch (or a test).
    struct Inputs
    {
        // Must outlive the store.
        preferences::Settings *settings = nullptr;
        // Must outlive the store unless the store owns it (below).
        projects::ProjectLibrary *library = nullptr;
        // The one job registry and the one record of step speeds, which every model shares; they
        // must outlive the store.
        support::ActiveJobRegistry *registry = nullptr;
        pipeline::PipelineFactorStore *factors = nullptr;
        // Every import goes through it.
        std::unique_ptr<projects::ImportService> importService{};
        KeychainRead keychainRead{};
        // Where tools are found: the application's one resolver.
        execution::PathResolver pathResolver = execution::PathResolver::standard({});
        // The channels' upload tokens; none leaves the keyring alone.
        std::shared_ptr<publish::YouTubeTokenKeychain> youtubeTokenKeychain{};
        // The library and the index it keeps when the store is to own them, so both live exactly as
        // long as the store (the library goes first).
        std::unique_ptr<projects::IndexCache> ownedIndex{};
        std::unique_ptr<projects::ProjectLibrary> ownedLibrary{};
        // How long the readiness check waits for the engine to say whether the speech model is
        // there before it calls the check hung; none: the readiness model's own bound.
        std::optional<double> speechProbeTimeoutSeconds{};
    };
    // The long-lived models made over those inputs (AppComposition::makeStore() makes them); the
    // store takes them over.
    struct Services
    {
        std::unique_ptr<preferences::SettingsAssistantPermissions> assistantPermissions;
        readiness::ReadinessModel *readiness = nullptr;
        autocut::AutoCutQueue *autoCut = nullptr;
        projects::FolderWatcher *folderWatch = nullptr;
    };

    AppStore(Inputs inputs, Services services, QObject *parent = nullptr);
    ~AppStore() override;

    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    [[nodiscard]] projects::ProjectLibrary *library() const { return m_library; }
    // Where every model with engine or assistant work registers; asked before quitting.
    [[nodiscard]] support::ActiveJobRegistry &jobRegistry() const { return m_registry; }
    [[nodiscard]] pipeline::PipelineFactorStore &factors() const { return m_factors; }
    [[nodiscard]] projects::ImportService &importService() const { return *m_importService; }
    [[nodiscard]] const KeychainRead &keychainRead() const { return m_keychainRead; }
    // The channels' tokens for uploads, in the keyring as the launch decided this run may use
    // it; until the launch hands one over, the keyring is left alone.
    [[nodiscard]] const std::shared_ptr<publish::YouTubeTokenKeychain> &youtubeTokenKeychain() const
    {
        return m_youtubeTokenKeychain;
    }
    void setYouTubeTokenKeychain(std::shared_ptr<publish::YouTubeTokenKeychain> keychain);

    [[nodiscard]] AppState *state() const { return m_state; }

    // Loads the library from its index, then selects the first (most recently opened) project when
    // nothing is selected yet. A selection made meanwhile stays.
    QCoro::Task<> bootstrap();

    // What an import may do to the import-error banner.
    enum class BannerRule {
        // The user asked for this one video: a success clears the banner, a failure replaces it.
        attended,
        // Part of a list after a failure, or nobody asked (the watch folder): a banner that shows
        // stays until the user reads it; a failure fills only an empty one.
        keepShown,
    };
    // One import through the chain. Returns the imported project, or none after a failure.
    QCoro::Task<std::optional<project::Project>> importMedia(QString sourcePath, bool select,
                                                             BannerRule banner = BannerRule::attended);
    // Imports the videos in list order, each after the previous one finished; selects the first
    // when its import succeeds.
    QCoro::Task<> importForCutting(QStringList sourcePaths);
    // For views (drop, open panel): importForCutting() of the local files among the URLs.
    Q_INVOKABLE void importUrls(const QList<QUrl> &urls);

    // The automatic cut queue, made by the composition root. Its gates are the readiness of the engine,
    // the speech model and the assistant; the main shell attaches them once it is on screen.
    [[nodiscard]] autocut::AutoCutQueue *autoCut() const { return m_autoCut; }
    // The application's one readiness model, made by the composition root; the root view's start-up
    // refreshes it.
    [[nodiscard]] readiness::ReadinessModel *readiness() const { return m_readiness; }
    // Queues an automatic cut of a project that an import just made, when cutting on import is
    // on and the project has no cut and no load error.
    void queueCutIfNew(const project::Project &project);
    // Whether new videos are cut automatically (queueCutIfNew then queues them).
    [[nodiscard]] bool cutsNewVideos() const;
    // The videos on their way into the automatic cut's line: handed over, dropped or found in the
    // watch folder, and not yet imported. Their names, in arrival order; like the line, they are
    // not kept when the application quits.
    [[nodiscard]] QStringList arrivingDisplayNames() const;
    // Marks a video as on its way into the line until unmarkArriving() of the same path.
    void markArriving(const QString &sourcePath);
    void unmarkArriving(const QString &sourcePath);

    // The banner text of a failure.
    [[nodiscard]] static QString readableImportError(const projects::ImportServiceFailure &failure);

    // The watch folder, made by the composition root; its two questions are answered by the two methods
    // below. Off until the main shell starts it.
    [[nodiscard]] projects::FolderWatcher *folderWatch() const { return m_folderWatch; }
    // Of the watched videos, those whose project already holds a cut ("edit.edl.json"). Looked up
    // on the project store's worker.
    [[nodiscard]] QCoro::Task<QSet<QString>> watchedVideosAlreadyCut(QStringList videos) const;
    // Takes videos that settled in the watch folder, in order. A video that already belongs to a
    // project is not imported again (its project is left alone when it holds a cut); the others
    // go through the import chain unselected, and the first one becomes the selection when
    // nothing is selected. Whom each video belongs to is decided once, before any import.
    QCoro::Task<> queueFromWatchedFolder(QStringList videos);
    // Re-opens a listed project from its edit folder and applies it to its row only while
    // `whileCurrent` holds (asked first, and by the library before it applies the read). An id the
    // library does not list, or a folder that cannot be read, changes nothing.
    QCoro::Task<> reloadProject(project::ProjectId projectID, std::function<bool()> whileCurrent);
    // The same without a condition (the automatic cut queue's reload).
    QCoro::Task<> reloadProject(project::ProjectId projectID);

    // The store keeps no engine client and no assistant: the composition root builds them afresh
    // from the settings of the moment (AssistantFactory), so a changed setting counts at the next
    // ask while a value already handed out keeps what it was made with.

    // Where tools are found: the application's one resolver, given at launch.
    [[nodiscard]] const execution::PathResolver &pathResolver() const { return m_pathResolver; }
    // Where nonce requests from the Claude Code command are taken; without one they are refused.
    void setClaudeCodeRequestSource(std::shared_ptr<ClaudeCodeRequestSource> source);
    // The language of assistant answers about the selected project (its row's), else the
    // interface's.
    [[nodiscard]] QString brainOutputLanguage() const;
    // The settings' assistant permissions, which every gated send of the application reads.
    [[nodiscard]] assistant::AssistantPermissions *assistantPermissions() const
    {
        return m_assistantPermissions.get();
    }
    // Replaces a retired assistant choice by the first ready one (each probe bounded to 10 s,
    // the Claude back end probed without its key, unless another probe is given).
    QCoro::Task<> migrateOpenRouterAssistant(preferences::Settings::MigrationProbe probe = {});

    // What another program asked us to open, as URLs or launch arguments (a later launch hands its
    // arguments over): each is read strictly and carried out on its own; a refused one fills the
    // import banner.
    Q_INVOKABLE void openExternalRequests(const QStringList &arguments, const QString &directory = {});

Q_SIGNALS:
    // A video began or ended its way into the line (arrivingDisplayNames()).
    void arrivingChanged();

private:
    QCoro::Task<std::optional<project::Project>> performImport(QString sourcePath, bool select,
                                                               BannerRule banner);

    // Declared first, so they go last.
    std::unique_ptr<projects::IndexCache> m_ownedIndex;
    std::unique_ptr<projects::ProjectLibrary> m_ownedLibrary;

    preferences::Settings *m_settings;
    projects::ProjectLibrary *m_library;
    support::ActiveJobRegistry &m_registry;
    pipeline::PipelineFactorStore &m_factors;
    std::unique_ptr<projects::ImportService> m_importService;
    KeychainRead m_keychainRead;
    std::shared_ptr<publish::YouTubeTokenKeychain> m_youtubeTokenKeychain;
    execution::PathResolver m_pathResolver;

    AppState *m_state;

    // The last link of the import chain; none before the first import.
    std::shared_ptr<ImportLink> m_importTail;
    // The source paths of the videos on their way into the line, in arrival order.
    QStringList m_arriving;

    // The project that owns each watched video (absent when none does): the project that recorded
    // the video at this very path, unless the file there is demonstrably another one; or a project
    // whose recorded source is gone or replaced and whose bookmark now leads to this very file.
    // Worked out on the project store's worker: it asks the file system and the mount table.
    [[nodiscard]] QFuture<QHash<QString, project::Project>> knownProjects(const QStringList &videos) const;
    // Goes before the settings it observes.
    std::unique_ptr<preferences::SettingsAssistantPermissions> m_assistantPermissions;
    std::shared_ptr<ClaudeCodeRequestSource> m_claudeCodeRequests;
    // The store's children from the start: they go after the store's own members.
    readiness::ReadinessModel *m_readiness = nullptr;
    autocut::AutoCutQueue *m_autoCut = nullptr;
    projects::FolderWatcher *m_folderWatch = nullptr;
};

} // namespace lumvarde::app
