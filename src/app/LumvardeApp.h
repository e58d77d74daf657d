#pragma once

#include "app/AppDelegate.h"
#include "app/MainShellModel.h"
#include "app/MigrationNotice.h"
#include "app/UpdateReadyModel.h"
#include "app/WindowClamp.h"
#include "onboarding/OnboardingGateModel.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessBannerModel.h"
#include "readiness/ReadinessModel.h"
#include "review/FirstAutoCutGuide.h"
#include "settings/BrainSettingsTabModel.h"
#include "settings/ClientSecretPicker.h"
#include "settings/EngineSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsViewModel.h"
#include "support/Property.h"
#include "tour/TourController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::app {

class AppComposition;
class AppLaunchConfiguration;
class AppStore;

// The settings object as the views see it: read and observed, never made by them.
struct SettingsForeign
{
    Q_GADGET
    QML_FOREIGN(lumvarde::preferences::Settings)
    QML_NAMED_ELEMENT(Settings)
    QML_UNCREATABLE("The application owns its settings.")
};

// Its groups, reached only through it (app.settings.engine.isConfigured).
#define LUMVARDE_SETTINGS_GROUP_FOREIGN(Group)                                                               \
    struct Group##Foreign                                                                                    \
    {                                                                                                        \
        Q_GADGET                                                                                             \
        QML_FOREIGN(lumvarde::preferences::Group)                                                            \
        QML_ANONYMOUS                                                                                        \
    };
LUMVARDE_SETTINGS_GROUP_FOREIGN(EnginePreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(AssistantPreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(AutoCutPreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(PublishingPreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(VoicePreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(WatchFolderPreferences)
LUMVARDE_SETTINGS_GROUP_FOREIGN(InterfacePreferences)
#undef LUMVARDE_SETTINGS_GROUP_FOREIGN

// The application as a whole: the long-lived models every window finds, built once at launch
// in a fixed order, and the menu commands. The main window and the settings window take it as
// their one entry property.
class LumvardeApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made once at launch.")
    LUMVARDE_CONSTANT(lumvarde::preferences::Settings *, settings)
    LUMVARDE_CONSTANT(lumvarde::readiness::ReadinessModel *, readiness)
    Q_PROPERTY(lumvarde::app::AppDelegate *delegate READ delegate CONSTANT)
    Q_PROPERTY(lumvarde::app::UpdateReadyModel *updateReadyModel READ updateReadyModel CONSTANT)
    // The application menu's update item and the settings' update line.
    Q_PROPERTY(lumvarde::app::UpdateCheckModel *updateCheck READ updateCheck CONSTANT)
    // The coach-mark tour of the main window; made on first use, started only on request.
    Q_PROPERTY(lumvarde::tour::TourController *tour READ tour CONSTANT)
    // The strip above the main shell with the first problem that blocks cutting.
    Q_PROPERTY(lumvarde::readiness::ReadinessBannerModel *readinessBanner READ readinessBanner CONSTANT)
    // Whether the main window has drawn its first frame (or the longest wait for it has passed):
    // work the first frame does not show waits for it, so as not to compete with it.
    LUMVARDE_READONLY_PROPERTY(LumvardeApp, bool, mainWindowDrawn, setMainWindowDrawn)

public:
    struct Parts
    {
        // The one store of the application, made by AppComposition::makeStore() with the
        // preflight below; its path resolver is the application's.
        std::unique_ptr<AppStore> store;
        AppDelegate::Hooks quitHooks;
        // At quit, engine steps get the engine runner's grace between interrupt and kill.
        ChildShutdown shutdown{ChildShutdown::launchedGroups(), std::chrono::seconds(3)};
        // The environment checks of the set-up gate and the engine settings.
        lumvarde::settings::EngineSettingsModel::PreflightRun preflight;
        // What set-up records as the engine folder.
        QString engineFolder;
        // The application's resources (the sample clip).
        QString resourcesDir;
        // The Claude Code connector over the application's home and executable.
        std::optional<assistant::ClaudeCodeConnector> claudeCodeConnector;
        // A stand-in OpenRouter API for the Image generation tab; none: the real one.
        std::optional<QString> openRouterBase;
        // When the first automatic cut's guide has stood in view long enough; none: its own time.
        review::FirstAutoCutGuideModel::Scheduler guideScheduler;
        // Whether the updater keeps its schedule and windows are kept on screen (not in a process
        // that hosts tests).
        bool startUpdater = false;
        bool clampWindows = false;
        // Whether a retired assistant choice is replaced at start (its probes start the tools).
        bool migrateAssistantChoice = false;
        // How that replacement asks whether an assistant is ready; none: the assistant's own check.
        preferences::Settings::MigrationProbe assistantMigrationProbe;
        // Whether leftover upload-token files of a crashed run are removed at start; a process
        // that hosts tests leaves those of the user's own instance alone.
        bool sweepTokenFiles = false;
        // Whether the run leaves the keyring alone: one decision for the application's work and
        // its settings views alike.
        bool keyringLeftAlone = true;
    };

    // The store's settings are the application's.
    explicit LumvardeApp(Parts parts, QObject *parent = nullptr);
    ~LumvardeApp() override;

    // Builds everything in the launch order and returns the application. Call once, after the
    // GUI application object exists and the configuration prepared the process, and before the
    // first window loads.
    [[nodiscard]] static std::unique_ptr<LumvardeApp> launch(const AppLaunchConfiguration &configuration);

    // The palette of the appearance the user chose, set before the first view asks the brand
    // for its colours; "system" keeps the desktop's own.
    static void applyAppearance(preferences::Settings::Appearance appearance);

    [[nodiscard]] AppStore *store() const { return m_store.get(); }
    // The wiring every screen is made from; built once with the application.
    [[nodiscard]] const AppComposition &composition() const { return *m_composition; }
    [[nodiscard]] AppDelegate *delegate() const { return m_delegate; }
    [[nodiscard]] MainWindowOpener *windowOpener() const { return m_windowOpener; }
    [[nodiscard]] UpdateReadyModel *updateReadyModel() const { return m_updateReadyModel.get(); }
    [[nodiscard]] UpdateCheckModel *updateCheck() const { return m_updateCheck; }
    [[nodiscard]] tour::TourController *tour();
    [[nodiscard]] readiness::ReadinessBannerModel *readinessBanner();
    // Carries a readiness fix out in the main window: a readiness operation, or the settings tab
    // it needs with the settings window brought forward.
    void performReadinessFix(const readiness::FixAction &fix);
    [[nodiscard]] const NullUpdater &updater() const { return m_updater; }
    // What runs now, for the update banner's refusal.
    [[nodiscard]] ActiveWork activeWork() const;

    // Shows a newly loaded main window: centred on its screen, no larger than its visible area,
    // registered for reopening, and kept on screen where windows can be placed. Once the window
    // has drawn its first frame, mainWindowDrawn turns true; readiness is checked then, or, when
    // the main shell lists the library, once its first listing has ended, so the checks' tools
    // compete neither with that frame nor with the listing.
    void presentMainWindow(QWindow *window);

    // The first-run gate over this application's engine, self-test, readiness and tour; the
    // caller's view owns it.
    Q_INVOKABLE lumvarde::onboarding::OnboardingGateModel *makeOnboardingGate();
    // The engine folder inside the application when it holds a runnable engine, else none.
    [[nodiscard]] std::optional<QString> bundledEngineRoot() const;
    // The model of a newly shown main shell; the caller's view owns it.
    Q_INVOKABLE lumvarde::app::MainShellModel *makeMainShell();
    // The engine tab's model for the settings window; the caller's view owns it.
    Q_INVOKABLE lumvarde::settings::EngineSettingsModel *makeEngineSettings();
    // The Assistant tab's state, made afresh each time the tab shows.
    Q_INVOKABLE lumvarde::settings::BrainSettingsTabModel *makeBrainSettings();
    // The voice part of the General tab; the caller's view owns it.
    Q_INVOKABLE QObject *makeVoiceSettings();
    // The General tab's model, with its watch-folder row; the caller's view owns it.
    Q_INVOKABLE lumvarde::settings::GeneralSettingsModel *makeGeneralSettings();
    // The client-secret install for the YouTube set-up views; the caller's view owns it.
    Q_INVOKABLE lumvarde::settings::ClientSecretPicker *makeClientSecretPicker();
    // The notice of a replaced OpenRouter assistant for a main window, shown once the start-up's
    // replacement has ended when it is still owed; the caller's view owns it.
    Q_INVOKABLE lumvarde::app::MigrationNotice *makeMigrationNotice();

    // Checks readiness once per run, trusting a remembered engine self-test of this build and
    // folder.
    void startReadiness();

    // The settings window's state, routing the store's tab requests.
    Q_INVOKABLE lumvarde::settings::SettingsViewModel *makeSettingsView();

    // "Open Sample Project".
    Q_INVOKABLE void openSampleProject();
    // Arguments of a start (this one's or a later one's): each is a URL or a local path that
    // another program asks us to open.
    void openArguments(const QStringList &arguments, const QString &directory = {});

Q_SIGNALS:
    // A view asked the settings window to show a tab.
    void settingsTabRequested();
    // Set-up finished from the tour's closing card, which announced the import: the window opens
    // its import panel.
    void importRequested();
    // The start-up's replacement of a retired assistant choice has ended.
    void assistantMigrationEnded();

private:
    // The quit hooks with the stop of the user's exports, which the composition keeps.
    [[nodiscard]] static AppDelegate::Hooks withUserWork(AppDelegate::Hooks hooks, LumvardeApp *app);
    QCoro::Task<> migrateAssistantChoice(preferences::Settings::MigrationProbe probe);
    // The main window's first frame is out (or the longest wait for it has passed).
    void mainWindowHasDrawn();
    // startReadiness(), unless the main shell's library is still being listed for the first time.
    void startReadinessOnceListed();

    std::unique_ptr<AppStore> m_store;
    AppDelegate::Hooks m_work;
    AppDelegate *m_delegate;
    std::unique_ptr<UpdateReadyModel> m_updateReadyModel;
    NullUpdater m_updater;
    UpdateCheckModel *m_updateCheck;
    tour::TourController *m_tour = nullptr;
    readiness::ReadinessBannerModel *m_readinessBanner = nullptr;
    MainWindowOpener *m_windowOpener;
    WindowPlacementWatcher *m_mainWindowWatcher;
    lumvarde::settings::EngineSettingsModel::PreflightRun m_preflight;
    QString m_engineFolder;
    QString m_resourcesDir;
    bool m_clampWindows;
    bool m_keyringLeftAlone;
    std::unique_ptr<AppComposition> m_composition;
    bool m_readinessStarted = false;
    bool m_assistantMigrationEnded = false;
};

} // namespace lumvarde::app
