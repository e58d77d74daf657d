#include "app/LumvardeApp.h"

#include "autocut/AutoCutQueue.h"
#include "export/ExportModel.h"

#include "readiness/ReadinessFix.h"
#include "voice/VoiceSettingsSection.h"

#include "app/AppComposition.h"
#include "app/AppLaunchConfiguration.h"
#include "app/AppStore.h"
#include "app/ExternalOpenRequest.h"
#include "app/MainShellModel.h"
#include "app/SampleProjectOpener.h"
#include "assistant/ConsentViewModels.h"
#include "assistant/ModelFallbackNotice.h"
#include "cut/JudgeModel.h"
#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "pipeline/PipelineStage.h"
#include "publish/YouTubeTokenStore.h"
#include "settings/WatchFolderModel.h"
#include "support/ActiveJobRegistry.h"
#include "support/CrashReporter.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "ui/Brand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent>

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

// How long the work after the main window's first frame waits for it at most.
constexpr int kReadinessLatestMs = 5000;

// The quit question also names the videos that leave the automatic cut's line: those in the
// store's queue and those still on their way into it.
AppDelegate::Hooks withWaitingVideos(AppDelegate::Hooks hooks, AppStore *store)
{
    if (!hooks.waitingVideos) {
        hooks.waitingVideos = [store = QPointer<AppStore>(store)] {
            if (!store)
                return QStringList();
            QStringList names = store->autoCut() ? store->autoCut()->waitingDisplayNames() : QStringList();
            names << store->arrivingDisplayNames();
            return names;
        };
    }
    if (!hooks.videosWithCut) {
        hooks.videosWithCut = [store = QPointer<AppStore>(store)] {
            return store && store->autoCut() ? store->autoCut()->withCutDisplayNames() : QStringList();
        };
    }
    return hooks;
}

} // namespace

// The exports the user started live in the composition, made after the delegate: the hook asks
// for them only once quitting.
AppDelegate::Hooks LumvardeApp::withUserWork(AppDelegate::Hooks hooks, LumvardeApp *app)
{
    if (!hooks.stopUserWork) {
        hooks.stopUserWork = [app = QPointer<LumvardeApp>(app)]() -> QCoro::Task<> {
            if (!app || !app->m_composition || !app->m_composition->userExports())
                return []() -> QCoro::Task<> { co_return; }();
            // An automatic run's export is stopped and told the same way: its project then says
            // which of its steps were done and which are left.
            QList<review::UserExports::Other> automatic;
            if (const autocut::AutoCutQueue *queue = app->m_store->autoCut()) {
                for (const project::ProjectId &id : queue->order()) {
                    const autocut::AutoCutRun *run = queue->run(id);
                    if (run && run->models() && run->models()->exportModel)
                        automatic.append({run->project().editDirPath(), run->models()->exportModel});
                }
            }
            return app->m_composition->userExports()->stopForQuit(std::move(automatic));
        };
    }
    return hooks;
}

LumvardeApp::LumvardeApp(Parts parts, QObject *parent)
    : QObject(parent), m_store(std::move(parts.store)), m_work(parts.quitHooks),
      m_delegate(
          new AppDelegate(withUserWork(withWaitingVideos(std::move(parts.quitHooks), m_store.get()), this),
                          std::move(parts.shutdown), this)),
      m_updateReadyModel(std::make_unique<UpdateReadyModel>([this] { return activeWork(); })),
      m_updater(m_updateReadyModel.get()), m_updateCheck(new UpdateCheckModel(m_updater.checkAction(), this)),
      m_windowOpener(new MainWindowOpener(this)), m_mainWindowWatcher(new WindowPlacementWatcher(this)),
      m_preflight(std::move(parts.preflight)), m_engineFolder(std::move(parts.engineFolder)),
      m_resourcesDir(std::move(parts.resourcesDir)), m_clampWindows(parts.clampWindows),
      m_keyringLeftAlone(parts.keyringLeftAlone)
{
    Q_ASSERT(m_store);
    // Once quitting is decided no automatic cut starts any more.
    connect(m_delegate, &AppDelegate::quittingChanged, this, [this] {
        if (m_delegate->quitting() && m_store->autoCut())
            m_store->autoCut()->holdForQuit();
    });
    // An open quit question follows the line and the running work.
    if (autocut::AutoCutQueue *queue = m_store->autoCut()) {
        connect(queue, &autocut::AutoCutQueue::runsChanged, m_delegate, &AppDelegate::workChanged);
        connect(queue, &autocut::AutoCutQueue::runStatesChanged, m_delegate, &AppDelegate::workChanged);
    }
    connect(m_store.get(), &AppStore::arrivingChanged, m_delegate, &AppDelegate::workChanged);
    connect(m_store->state(), &AppState::runningStagesChanged, m_delegate, &AppDelegate::workChanged);
    // The readiness checks that wait for the library's first listing start once it has ended.
    connect(m_store->state(), &AppState::libraryLoadedChanged, this, [this] {
        if (mainWindowDrawn())
            startReadinessOnceListed();
    });
    connect(m_store->state(), &AppState::requestedSettingsTabChanged, this, [this] {
        if (!m_store->state()->requestedSettingsTab().isEmpty())
            Q_EMIT settingsTabRequested();
    });
    // Every window takes a new appearance at once: the palette and the brand's colours change
    // together, and the views' bindings follow.
    connect(settings()->ui(), &preferences::InterfacePreferences::appearanceChanged, this,
            [this] { applyAppearance(settings()->ui()->appearance()); });
    if (parts.startUpdater)
        m_updater.start();
    // A retired assistant choice is replaced by a ready one; its probes start the tools, so not
    // in a process that hosts tests.
    if (parts.migrateAssistantChoice)
        support::detach(migrateAssistantChoice(std::move(parts.assistantMigrationProbe)));
    else
        m_assistantMigrationEnded = true;

    AppComposition::Services services;
    services.store = m_store.get();
    services.keyringLeftAlone = m_keyringLeftAlone;
    services.claudeCodeConnector = std::move(parts.claudeCodeConnector);
    services.openRouterBase = std::move(parts.openRouterBase);
    services.guideScheduler = std::move(parts.guideScheduler);
    services.preflight = m_preflight;
    services.bundledEngineRoot = [this] { return bundledEngineRoot(); };
    services.performReadinessFix = [this](const readiness::FixAction &fix) { performReadinessFix(fix); };
    services.openSettings = [this] { Q_EMIT settingsTabRequested(); };
    m_composition = std::make_unique<AppComposition>(std::move(services));
}

LumvardeApp::~LumvardeApp() = default;

readiness::ReadinessBannerModel *LumvardeApp::readinessBanner()
{
    if (!m_readinessBanner)
        m_readinessBanner = new readiness::ReadinessBannerModel(
            readiness(), [this](const readiness::FixAction &fix) { performReadinessFix(fix); }, this);
    return m_readinessBanner;
}

void LumvardeApp::performReadinessFix(const readiness::FixAction &fix)
{
    QPointer<readiness::ReadinessModel> model(readiness());
    readiness::ReadinessFixRoutes routes;
    routes.checkDisk = [model] {
        if (model)
            model->checkDisk();
    };
    routes.retry = [model] {
        if (model)
            model->retry();
    };
    routes.downloadSpeechModel = [model] {
        if (model)
            model->ensureSpeechModel();
    };
    routes.requestedSettingsTab = [this] { return m_store->state()->requestedSettingsTab(); };
    routes.requestSettingsTab = [this](const QString &tab) {
        m_store->state()->setRequestedSettingsTab(tab);
    };
    routes.openSettings = [this] { Q_EMIT settingsTabRequested(); };
    lumvarde::readiness::performReadinessFix(fix, routes);
}

tour::TourController *LumvardeApp::tour()
{
    if (!m_tour)
        m_tour = new tour::TourController(tour::TourController::onboardingSteps(false), this);
    return m_tour;
}

std::unique_ptr<LumvardeApp> LumvardeApp::launch(const AppLaunchConfiguration &configuration)
{
    Parts parts;

    // The login shell's PATH is asked once, now, on a worker thread; engine steps and checks
    // await that answer rather than asking on the GUI thread.
    AppStore::Inputs inputs = configuration.storeInputs();
    const execution::PathResolver resolver = inputs.pathResolver;
    static_cast<void>(resolver.prepare());
    parts.preflight = lumvarde::settings::EngineSettingsModel::standardPreflight(resolver);
    // The settings come first, with the store: making them runs their migrations before any
    // later step reads them.
    parts.store = AppComposition::makeStore(std::move(inputs), parts.preflight);
    // The one record of model substitutions, for the assistants, their settings and readiness.
    parts.store->settings()->assistant()->setModelFallbackNotice(
        new assistant::ModelFallbackNotice(parts.store.get()));
    const assistant::ClaudeCodeConnector connector = configuration.makeClaudeCodeConnector();
    parts.store->setClaudeCodeRequestSource(std::make_shared<ConnectorRequestSource>(connector));
    parts.claudeCodeConnector = connector;
    parts.openRouterBase = configuration.openRouterBase();
    // A `lumvarde` command left by an older build is brought up to date, on a worker thread: it is
    // file work. A process that hosts tests leaves the user's own command alone.
    if (!configuration.hostsTests()) {
        static_cast<void>(QtConcurrent::run([connector] {
            try {
                connector.refreshOutdatedCommand();
            } catch (const assistant::ClaudeCodeConnectorError &error) {
                qCWarning(Log::app).noquote()
                    << "Claude Code command not rewritten:" << Log::priv(error.message());
            }
        }));
    }
    // The updater keeps its own schedule and windows are kept on screen, except in a process that
    // hosts tests.
    parts.startUpdater = !configuration.hostsTests();
    parts.clampWindows = !configuration.hostsTests();
    parts.migrateAssistantChoice = !configuration.hostsTests();
    parts.sweepTokenFiles = !configuration.hostsTests();
    parts.keyringLeftAlone = configuration.keyringLeftAlone();

    // The quit rule asks the registry of running work; the store knows whether a render is
    // among it.
    support::ActiveJobRegistry &registry = parts.store->jobRegistry();
    parts.quitHooks.hasActiveJobs = [&registry] { return registry.hasActiveJobs(); };
    parts.quitHooks.cancelAll = [&registry] { return registry.cancelAll(); };
    parts.quitHooks.renderRunning = [state = QPointer<AppState>(parts.store->state())] {
        if (!state)
            return false;
        const auto &stages = state->runningStages();
        return std::find(stages.cbegin(), stages.cend(), pipeline::PipelineStage::Render) != stages.cend();
    };
    parts.quitHooks.terminate = [] {
        for (QWindow *window : QGuiApplication::topLevelWindows())
            window->hide();
        QCoreApplication::quit();
    };
    parts.quitHooks.skipQuestion = configuration.runsUnattended();

    support::CrashReporter::install();

    // Payload files and keyframe folders of a run that died with the application are removed once
    // they are stale. Token files go whatever their age: no step of this instance runs yet, and a
    // test host never makes any, so it leaves those of the user's own instance alone.
    if (const auto temp = support::paths::privateTempDir()) {
        execution::EngineClient::removeLeftoverPrivatePayloads(*temp, 600, QDateTime::currentDateTimeUtc());
        cut::JudgeKeyframes::removeLeftoverFrameFolders(*temp, 600, QDateTime::currentDateTimeUtc());
        if (parts.sweepTokenFiles)
            publish::YouTubeTokenStore::removeLeftoverFiles(*temp);
    }

    parts.resourcesDir = support::paths::resourcesDir();
    ui::registerBundledFonts(parts.resourcesDir);
    applyAppearance(parts.store->settings()->ui()->appearance());

    parts.engineFolder = support::paths::bundledEngineDir();

    // The update-ready model and the updater come with the application object.
    auto app = std::make_unique<LumvardeApp>(std::move(parts));

    // Only an X11 server lets a client place its windows; elsewhere the compositor keeps them
    // reachable.
    if (!configuration.hostsTests() && QGuiApplication::platformName() == u"xcb"_s)
        AppWideWindowClamp::install();
    return app;
}

void LumvardeApp::applyAppearance(preferences::Settings::Appearance appearance)
{
    if (appearance == preferences::Settings::Appearance::system) {
        // An empty palette gives back the desktop's own.
        QGuiApplication::setPalette(QPalette());
        ui::Brand::instance()->followPalette();
        return;
    }
    const bool dark = appearance == preferences::Settings::Appearance::dark;
    const ui::BrandColors colors(dark);
    QPalette palette;
    palette.setColor(QPalette::Window, colors.background());
    palette.setColor(QPalette::WindowText, colors.ink());
    palette.setColor(QPalette::Base, colors.surface());
    palette.setColor(QPalette::AlternateBase, colors.surface2());
    palette.setColor(QPalette::Text, colors.ink());
    palette.setColor(QPalette::PlaceholderText, colors.secondary());
    palette.setColor(QPalette::Button, colors.surface2());
    palette.setColor(QPalette::ButtonText, colors.ink());
    palette.setColor(QPalette::BrightText, colors.ink());
    palette.setColor(QPalette::Highlight, colors.accent());
    palette.setColor(QPalette::HighlightedText, colors.accentForeground());
    palette.setColor(QPalette::ToolTipBase, colors.surface());
    palette.setColor(QPalette::ToolTipText, colors.ink());
    palette.setColor(QPalette::Link, colors.accentText());
    palette.setColor(QPalette::Light, colors.surface2().lighter(120));
    palette.setColor(QPalette::Midlight, colors.surface2());
    palette.setColor(QPalette::Mid, colors.border());
    palette.setColor(QPalette::Dark, colors.border().darker(130));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colors.secondary());
    QGuiApplication::setPalette(palette);
    ui::Brand::instance()->followPalette();
}

preferences::Settings *LumvardeApp::settings() const
{
    return m_store->settings();
}

readiness::ReadinessModel *LumvardeApp::readiness() const
{
    return m_store->readiness();
}

void LumvardeApp::startReadiness()
{
    if (m_readinessStarted)
        return;
    m_readinessStarted = true;
    support::detach(m_store->readiness()->refresh(readiness::ReadinessModel::Trigger::launch));
}

void LumvardeApp::mainWindowHasDrawn()
{
    setMainWindowDrawn(true);
    startReadinessOnceListed();
}

void LumvardeApp::startReadinessOnceListed()
{
    // The checks run the engine's Python and the media tools, seconds of processor time: on a
    // small machine they would hold back the listing of a large library, which is what the user
    // waits for at start. The first-run gate lists no library and shows the checks at once.
    if (settings()->engine()->isConfigured() && !m_store->state()->libraryLoaded())
        return;
    startReadiness();
}

ActiveWork LumvardeApp::activeWork() const
{
    if (!m_work.hasActiveJobs || !m_work.hasActiveJobs())
        return ActiveWork::none;
    return m_work.renderRunning && m_work.renderRunning() ? ActiveWork::render : ActiveWork::other;
}

void LumvardeApp::presentMainWindow(QWindow *window)
{
    if (!window)
        return;
    m_windowOpener->setMainWindow(window);
    if (const QScreen *screen = window->screen()) {
        const QRectF visible(screen->availableGeometry());
        QRectF frame = defaultWindowFrame(visible, window->size());
        // On a display smaller than the window's floor the floor wins; the window stays centred.
        const QSizeF floor(window->minimumSize());
        if (frame.width() < floor.width() || frame.height() < floor.height()) {
            frame.setSize(frame.size().expandedTo(floor));
            frame.moveCenter(visible.center());
        }
        window->setGeometry(frame.toRect());
    }
    window->show();
    // A window that never draws (started hidden, or on a display that shows nothing) still has
    // its readiness checked and the work after it started.
    QTimer::singleShot(kReadinessLatestMs, this, &LumvardeApp::mainWindowHasDrawn);
    if (auto *quick = qobject_cast<QQuickWindow *>(window)) {
        connect(quick, &QQuickWindow::frameSwapped, this, &LumvardeApp::mainWindowHasDrawn,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    } else {
        mainWindowHasDrawn();
    }
    if (m_clampWindows && QGuiApplication::platformName() == u"xcb"_s)
        m_mainWindowWatcher->attach(window);
}

std::optional<QString> LumvardeApp::bundledEngineRoot() const
{
    if (m_engineFolder.isEmpty() || !QFileInfo(m_engineFolder + u"/python/bin/python3"_s).isExecutable())
        return std::nullopt;
    return m_engineFolder;
}

namespace {

// What a view asked for is the view's: QML deletes it when the view lets it go.
template <typename Model> Model *handedToQml(Model *model)
{
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

} // namespace

onboarding::OnboardingGateModel *LumvardeApp::makeOnboardingGate()
{
    onboarding::OnboardingGateModel::Dependencies d = m_composition->onboardingGate(tour());
    // Once the shell has replaced the card.
    d.openImport = [app = QPointer<LumvardeApp>(this)] {
        if (app)
            QMetaObject::invokeMethod(
                app.data(), [app] { Q_EMIT app->importRequested(); }, Qt::QueuedConnection);
    };
    assistant::DestinationConsentAlertModel *alert = d.consentAlert;
    auto *gate = new onboarding::OnboardingGateModel(std::move(d));
    alert->setParent(gate);
    return handedToQml(gate);
}

MainShellModel *LumvardeApp::makeMainShell()
{
    return handedToQml(new MainShellModel(m_composition->mainShell()));
}

lumvarde::settings::EngineSettingsModel *LumvardeApp::makeEngineSettings()
{
    return handedToQml(
        new lumvarde::settings::EngineSettingsModel(settings(), m_store->pathResolver(), m_preflight));
}

lumvarde::settings::BrainSettingsTabModel *LumvardeApp::makeBrainSettings()
{
    return handedToQml(new lumvarde::settings::BrainSettingsTabModel(m_composition->brainSettings()));
}

QObject *LumvardeApp::makeVoiceSettings()
{
    return handedToQml(new voice::VoiceSettingsSection(settings()));
}

settings::GeneralSettingsModel *LumvardeApp::makeGeneralSettings()
{
    return handedToQml(new settings::GeneralSettingsModel(settings(), m_composition->watchFolderModel()));
}

settings::ClientSecretPicker *LumvardeApp::makeClientSecretPicker()
{
    return handedToQml(
        new settings::ClientSecretPicker(settings(), preferences::youtubeClientSecretDefaultURL()));
}

settings::SettingsViewModel *LumvardeApp::makeSettingsView()
{
    auto *model = new settings::SettingsViewModel(settings(), m_composition->settingsView());
    // Requests made while the window is open switch it at once.
    connect(m_store->state(), &AppState::requestedSettingsTabChanged, model,
            &settings::SettingsViewModel::applyRequestedTab);
    return handedToQml(model);
}

QCoro::Task<> LumvardeApp::migrateAssistantChoice(preferences::Settings::MigrationProbe probe)
{
    const QPointer<LumvardeApp> self(this);
    auto migrating = m_store->migrateOpenRouterAssistant(std::move(probe));
    co_await std::move(migrating);
    if (!self)
        co_return;
    m_assistantMigrationEnded = true;
    Q_EMIT assistantMigrationEnded();
}

MigrationNotice *LumvardeApp::makeMigrationNotice()
{
    auto *notice = new MigrationNotice(settings(), [this] {
        // The settings window opens on the tab, or switches to it when it is open.
        if (m_store->state()->requestedSettingsTab() == u"imageGen"_s)
            Q_EMIT settingsTabRequested();
        else
            m_store->state()->setRequestedSettingsTab(u"imageGen"_s);
    });
    if (m_assistantMigrationEnded)
        notice->claim();
    else
        connect(this, &LumvardeApp::assistantMigrationEnded, notice, &MigrationNotice::claim);
    return handedToQml(notice);
}

void LumvardeApp::openSampleProject()
{
    support::detach(SampleProjectOpener::open(m_store.get(), m_resourcesDir));
}

void LumvardeApp::openArguments(const QStringList &arguments, const QString &directory)
{
    if (!arguments.isEmpty())
        m_store->openExternalRequests(arguments, directory);
}

} // namespace lumvarde::app

#include "moc_LumvardeApp.cpp"
