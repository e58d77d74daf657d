#pragma once

#include "app/AppStore.h"
#include "app/MainShellModel.h"
#include "assistant/ClaudeCodeConnector.h"
#include "execution/PathResolver.h"
#include "onboarding/OnboardingGateModel.h"
#include "project/Project.h"
#include "publish/YouTubeAccountModel.h"
#include "readiness/ReadinessTypes.h"
#include "review/FirstAutoCutGuide.h"
#include "review/ProjectWorkspace.h"
#include "review/ReviewSession.h"
#include "review/UserExports.h"
#include "search/ModelDownloader.h"
#include "search/VisualModelLoader.h"
#include "settings/BrainSettingsTabModel.h"
#include "settings/EngineSettings.h"
#include "settings/SettingsViewModel.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::app {

// The application's wiring in one place, made once at launch over the services the launch picked
// (the store with its settings, library, queue, registry, keyring reader and path resolver;
// the keyring decision; the Claude Code connector; the engine self-test). Each screen asks it for a
// typed set of exactly what it needs: the review of a project, the first-run gate, the settings
// window and its Assistant tab. Nothing below the application reaches for a service on its own.
//
// GUI thread. The store must outlive everything handed out; every function handed out holds the
// store weakly and builds nothing once it is gone.
class AppComposition
{
public:
    struct Services
    {
        AppStore *store = nullptr;
        // Whether the run leaves the keyring alone: one decision for the work and the settings.
        bool keyringLeftAlone = true;
        std::optional<assistant::ClaudeCodeConnector> claudeCodeConnector;
        // A stand-in OpenRouter API for the Image generation tab; none: the real one.
        std::optional<QString> openRouterBase;
        // When the first automatic cut's guide has stood in view long enough; none: its own time.
        review::FirstAutoCutGuideModel::Scheduler guideScheduler;
        settings::EngineSettingsModel::PreflightRun preflight;
        // The engine folder inside the application when it holds a runnable engine, else none.
        std::function<std::optional<QString>()> bundledEngineRoot;
        // Carries a readiness fix out in the main window.
        std::function<void(const readiness::FixAction &)> performReadinessFix;
        // Brings the settings window forward on the tab the store's request names.
        std::function<void()> openSettings;
    };

    explicit AppComposition(Services services);

    // The store over the services the launch picked, with the long-lived models made over those
    // same services once, here: the settings' assistant permissions, the readiness model (checked
    // with `preflight`, or the real self-test along the resolver), the automatic cut queue and the
    // watch folder. The settings' onboarding-completion migration runs first, before anything reads
    // whether the application is set up. None of the models holds the store: a function of theirs
    // that outlives the settings or the library builds nothing.
    [[nodiscard]] static std::unique_ptr<AppStore>
    makeStore(AppStore::Inputs inputs, settings::EngineSettingsModel::PreflightRun preflight = {});

    [[nodiscard]] AppStore *store() const { return m_services.store; }
    [[nodiscard]] const execution::PathResolver &pathResolver() const
    {
        return m_services.store->pathResolver();
    }
    [[nodiscard]] bool keyringLeftAlone() const { return m_services.keyringLeftAlone; }

    // What the review of a project is built from: the store's engine and keyring, the assistant in
    // the language the project's row carries, the automatic cut's run of it, and the shared models.
    [[nodiscard]] review::ReviewSessionInputs reviewSessionInputs(const project::Project &project) const;
    // What the review asks of the application: the selection, reloads, running stages, readiness
    // fixes and the settings window.
    [[nodiscard]] review::ReviewHost reviewHost() const;
    // The workspace's maker of reviews over the two above.
    [[nodiscard]] review::ProjectWorkspace::SessionFactory reviewFactory() const;

    // What a main shell is made of: the store's state and services, and the application's maker
    // of reviews.
    [[nodiscard]] MainShellModel::Inputs mainShell() const;
    // The application's one watch-folder model, shown by the sidebar and the General settings;
    // made on first use for the store's lifetime.
    [[nodiscard]] settings::WatchFolderModel *watchFolderModel() const;

    // The first-run gate's inputs; its consent alert is new, for the gate made of them to own.
    [[nodiscard]] onboarding::OnboardingGateModel::Dependencies
    onboardingGate(tour::TourController *tour) const;
    [[nodiscard]] settings::BrainSettingsTabModel::Dependencies brainSettings() const;
    [[nodiscard]] settings::SettingsViewModel::Hooks settingsView() const;
    // The application's one visual-search model, made on first use with its downloader, for the
    // store's lifetime, and shared by every sheet.
    [[nodiscard]] search::VisualModelLoader *visualModelLoader() const;
    // The exports the user started, which outlive their reviews until they end or the application
    // quits.
    [[nodiscard]] review::UserExports *userExports() const { return m_userExports; }
    // A channel model whose token goes where the upload reads it: the store's one token keychain.
    [[nodiscard]] std::function<publish::YouTubeAccountModel *(QObject *parent)> youtubeAccountModels() const;

private:
    Services m_services;
    QPointer<AppStore> m_store;
    QPointer<review::UserExports> m_userExports;
    mutable QPointer<search::VisualModelLoader> m_visualModelLoader;
    mutable QPointer<settings::WatchFolderModel> m_watchFolderModel;
};

} // namespace lumvarde::app
