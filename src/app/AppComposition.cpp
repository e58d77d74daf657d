/*
 * Builds the application's long-lived models and the input bundles its screens are made from.
 * makeStore comes first: it settles the onboarding migration, makes the models over one set of
 * settings, library and path resolver, and moves them into the store. A composition made over that
 * store then answers each screen with pointers read at that moment, plus callbacks that look up
 * settings, assistants or state when they are called. Many of those callbacks hold a QPointer and
 * give back null, an empty value or a finished task once its object is gone. The watch-folder and
 * visual-search models are made on first request and shared afterwards.
 */
#include "app/AppComposition.h"
#include "support/Detach.h"

#include "app/AppLaunchConfiguration.h"
#include "app/AppStore.h"
#include "app/AssistantFactory.h"
#include "assistant/BrainCLISetup.h"
#include "assistant/ConsentViewModels.h"
#include "assistant/OutputLanguage.h"
#include "autocut/VisionJudge.h"
#include "execution/Preflight.h"
#include "pipeline/JobManager.h"
#include "review/AutoCutModels.h"
#include "review/SourceStatusModel.h"
#include "search/SearchIndexCoordinator.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

// The queue's reload: re-opens a listed project; an unlisted one, or a read failure, changes
// nothing the queue sees.
QCoro::Task<> reopenForQueue(QPointer<projects::ProjectLibrary> library, project::ProjectId projectID)
{
    if (!library)
        co_return;
    // The row is held as a value in the coroutine frame, so its edit folder path does not depend
    // on the library's list staying as it is.
    const std::optional<project::Project> listed = library->project(projectID);
    if (!listed)
        co_return;
    // The OpenResult is dropped at the co_await, so the caller learns that the reload has ended
    // but not how it went.
    QCoro::Task<projects::ProjectLibrary::OpenResult> opening = library->openProject(listed->editDirPath());
    co_await std::move(opening);
}

// The self-test function is copied into the frame: the model that asked may go meanwhile.
QCoro::Task<execution::PreflightResult> runPreflight(settings::EngineSettingsModel::PreflightRun preflight,
                                                     QString repoPath, QString uvLaunchPath)
{
    QCoro::Task<execution::PreflightResult> running =
        preflight(std::move(repoPath), std::move(uvLaunchPath), {});
    co_return co_await std::move(running);
}

// Takes the Preflight as a shared pointer by value so that the coroutine frame co-owns it. The
// caller makes the object in the call itself and keeps no reference; with a reference parameter
// the object would be gone at the first suspension inside run().
QCoro::Task<execution::PreflightResult>
runStandardPreflight(std::shared_ptr<const execution::Preflight> preflight, QString repoPath,
                     QString uvLaunchPath)
{
    QCoro::Task<execution::PreflightResult> running =
        preflight->run(std::move(repoPath), std::move(uvLaunchPath));
    co_return co_await std::move(running);
}

// The tools' own sign-in commands, in their own process group; anything but a known tool name
// starts nothing. The tools are looked up at each sign-in.
class ToolSignIn final : public readiness::AssistantSignIn
{
public:
    explicit ToolSignIn(execution::PathResolver resolver) : m_resolver(std::move(resolver)) {}

    QCoro::Task<> runLogin(QString cli, support::CancellationToken cancel) override
    {
        const std::optional<assistant::BrainCLI> tool = assistant::BrainCLIs::fromRawValue(cli);
        if (!tool)
            co_return;
        const assistant::BrainCLISetup setup = assistant::BrainCLISetup::standard(m_resolver);
        // `setup` and `tool` are locals of this frame, so they stay alive for as long as the
        // sign-in process is awaited.
        const assistant::BrainCLIResult result = co_await setup.runLogin(*tool, std::move(cancel));
        // The task carries no value, so a failed sign-in looks to the caller like any other end;
        // the detail goes to the log alone, wrapped in Log::priv.
        if (!result.ok)
            qCInfo(Log::app) << "sign-in of" << cli << "ended:" << Log::priv(result.detail);
    }

private:
    execution::PathResolver m_resolver;
};

// Starts from the standard dependencies and replaces the ones that must follow this application's
// inputs; a field not assigned below keeps its standard value. The model is returned without a
// parent, and makeStore puts it among the services the store receives.
readiness::ReadinessModel *makeReadiness(const AppStore::Inputs &inputs,
                                         assistant::AssistantPermissions *permissions,
                                         settings::EngineSettingsModel::PreflightRun preflight)
{
    preferences::Settings *settings = inputs.settings;
    const execution::PathResolver resolver = inputs.pathResolver;
    readiness::ReadinessModel::Dependencies d = readiness::ReadinessModel::Dependencies::standard(
        settings, settings->defaults(), resolver, QPointer<assistant::AssistantPermissions>(permissions));
    // This lambda is not itself a coroutine: it hands copies of its captures to a free coroutine,
    // whose frame then owns them. As a coroutine it would read `preflight` and `resolver` out of
    // the closure, which may be destroyed while the self-test is suspended.
    d.preflight = [preflight, resolver](QString repoPath,
                                        QString uvLaunchPath) -> QCoro::Task<execution::PreflightResult> {
        if (preflight)
            return runPreflight(preflight, std::move(repoPath), std::move(uvLaunchPath));
        return runStandardPreflight(
            std::make_shared<const execution::Preflight>(execution::Preflight::standard(resolver)),
            std::move(repoPath), std::move(uvLaunchPath));
    };
    QPointer<preferences::Settings> weak(settings);
    d.makeEngine = [weak, resolver](QString workingDirectory) {
        // Without settings there is no runner to choose, so the client gets a null one and keeps
        // just the directory.
        if (!weak)
            return execution::EngineClient(nullptr, std::move(workingDirectory));
        // The settings decide the runner, the caller decides the directory: the first client is
        // made for its runner and then rebuilt around `workingDirectory`. Reading the settings
        // here, not at construction, lets a later engine change take effect on the next call.
        const execution::EngineClient client = AppLaunchConfiguration::engineClient(*weak, resolver);
        return execution::EngineClient(client.runner(), std::move(workingDirectory));
    };
    d.isBundledEngine = [resolver] { return resolver.bundledEngineRoot().has_value(); };
    // The factory is made once and copied into the function, but the selected assistant is looked
    // up at each call. No project is involved here, so the language is resolved from nullopt
    // instead of from a project's row.
    d.brainProvider = [assistants = AssistantFactory(settings, inputs.keychainRead, resolver, permissions)]()
        -> std::shared_ptr<const assistant::BrainProvider> {
        return assistants.selectedBrain(assistant::OutputLanguage::resolve(std::nullopt));
    };
    d.signIn = std::make_shared<ToolSignIn>(resolver);
    // Left unset, the input leaves the timeout that standard() filled in.
    if (inputs.speechProbeTimeoutSeconds)
        d.speechProbeTimeoutSeconds = *inputs.speechProbeTimeoutSeconds;
    return new readiness::ReadinessModel(std::move(d));
}

// Gives the queue functions keyed by project id, because one queue serves many projects:
// assistant, vision fallback and subtitles are each made for the project at hand when the queue
// asks.
autocut::AutoCutQueue *makeAutoCut(const AppStore::Inputs &inputs,
                                   assistant::AssistantPermissions *permissions)
{
    autocut::AutoCutQueue::Dependencies d;
    d.settings = inputs.settings;
    // The weak pointers and the resolver are copied out of `inputs` because the lambdas below
    // outlive this call, while makeStore moves `inputs` away at its end.
    QPointer<preferences::Settings> settings(inputs.settings);
    QPointer<projects::ProjectLibrary> library(inputs.library);
    const execution::PathResolver resolver = inputs.pathResolver;
    const AssistantFactory assistants(inputs.settings, inputs.keychainRead, resolver, permissions);
    d.makeEngine = [settings, resolver] {
        return settings ? AppLaunchConfiguration::engineClient(*settings, resolver)
                        : execution::EngineClient(nullptr, QString());
    };
    // The language is the project row's: the queue reloads the row after every step, so a
    // transcript just written counts, and no transcript is read on the GUI thread.
    d.makeBrainProvider =
        [assistants,
         library](const project::ProjectId &project) -> std::shared_ptr<assistant::BrainProvider> {
        return library ? assistants.selectedBrain(library->outputLanguage(project)) : nullptr;
    };
    d.makeVisionFallback =
        [assistants, library](const project::ProjectId &project) -> std::shared_ptr<autocut::VisionFallback> {
        if (!library)
            return nullptr;
        return AssistantFactory::autoCutVisionFallback(assistants.fallback(library->outputLanguage(project)));
    };
    d.models.registry = inputs.registry;
    d.models.factors = inputs.factors;
    // A plain address inside the library, unlike the guarded lambdas around it: the library must
    // outlive the queue that uses it.
    d.models.projectStore = &inputs.library->store();
    d.models.subtitles = [assistants, library](
                             const project::ProjectId &project) -> std::shared_ptr<EnglishSubtitleAssistant> {
        return library ? assistants.subtitles(library->outputLanguage(project)) : nullptr;
    };
    d.makeModels = &review::AutoCutModels::make;
    d.reload = [library](project::ProjectId projectID) {
        return reopenForQueue(library, std::move(projectID));
    };
    return new autocut::AutoCutQueue(std::move(d));
}

// The engine client over the store's settings of the moment and the application's resolver.
execution::EngineClient engineOf(const AppStore &store)
{
    return AppLaunchConfiguration::engineClient(*store.settings(), store.pathResolver());
}

} // namespace

// The order of steps matters. The migration and the keychain default come before the models, which
// copy what they find in `inputs`; the permissions come before the two models that are given a
// pointer to them; and `inputs` is moved only in the last statement, since the makers read it by
// reference.
std::unique_ptr<AppStore> AppComposition::makeStore(AppStore::Inputs inputs,
                                                    settings::EngineSettingsModel::PreflightRun preflight)
{
    Q_ASSERT(inputs.settings && inputs.library && inputs.registry && inputs.factors);
    // Before anything reads whether the application is set up.
    inputs.settings->engine()->resolveOnboardingCompletionMigration();
    // An absent reader becomes one that finds no key for any account, so the code that copies it
    // below can call it without testing for an empty std::function, which would throw.
    if (!inputs.keychainRead)
        inputs.keychainRead = [](const QString &) { return std::optional<QString>(); };
    AppStore::Services services;
    // The models receive the raw pointer from this unique_ptr. Moving the services into the store
    // moves the ownership and not the object, so that pointer stays valid.
    services.assistantPermissions =
        std::make_unique<preferences::SettingsAssistantPermissions>(inputs.settings);
    services.readiness = makeReadiness(inputs, services.assistantPermissions.get(), std::move(preflight));
    services.autoCut = makeAutoCut(inputs, services.assistantPermissions.get());
    services.folderWatch =
        new projects::FolderWatcher(inputs.settings, project::SandboxAccessMode::direct, {}, {});
    return std::make_unique<AppStore>(std::move(inputs), std::move(services));
}

// m_store is initialised from the member, not from the moved-from parameter. This relies on
// m_services being declared before m_store in the class, because members are initialised in
// declaration order.
AppComposition::AppComposition(Services services) : m_services(std::move(services)), m_store(m_services.store)
{
    Q_ASSERT(m_services.store);
    m_userExports = new review::UserExports(&m_store->library()->store(), m_store.data());
}

// Mixes values fixed at opening with functions evaluated later. The engine client, the first
// assistant and the fallback are made now, while the live assistant, the copy route and the
// subtitles are chosen at each call. The language is captured by value, so it stays the same for
// the whole session even if the project's row changes.
review::ReviewSessionInputs AppComposition::reviewSessionInputs(const project::Project &project) const
{
    AppStore *store = m_store;
    Q_ASSERT(store);
    // Read with the row on the store's worker: opening a review reads no transcript here.
    const QString language = store->library()->outputLanguage(project.id());

    review::ReviewSessionInputs inputs;
    inputs.project = project;
    inputs.engine = engineOf(*store);
    const AssistantFactory assistants(store->settings(), store->keychainRead(), store->pathResolver(),
                                      store->assistantPermissions());
    inputs.brainProvider = assistants.selectedBrain(language);
    inputs.liveBrainProvider = [assistants, language] { return assistants.selectedBrain(language); };
    inputs.settings = store->settings();
    inputs.keychainRead = store->keychainRead();
    inputs.youtubeTokenKeychain = store->youtubeTokenKeychain();
    inputs.copyRoute = [assistants, language] { return assistants.selectedCopyRoute(language); };
    // Three things must exist before a run can be passed on: the queue, a run of this project in
    // it, and that run's job manager. If one is missing, proposeRun keeps its default.
    if (const autocut::AutoCutRun *run = store->autoCut() ? store->autoCut()->run(project.id()) : nullptr) {
        if (run->jobManager())
            inputs.proposeRun = run->jobManager()->cutDecisionRun();
    }
    // One fallback serves three uses: automatic cut vision gets it through an adapter, copy and
    // copilot get it as it is.
    const readiness::AssistantFallback fallback = assistants.fallback(language);
    inputs.visionFallback = AssistantFactory::autoCutVisionFallback(fallback);
    inputs.copyFallback = fallback;
    inputs.copilotFallback = fallback;
    inputs.models.registry = &store->jobRegistry();
    inputs.models.projectStore = &store->library()->store();
    inputs.models.factors = &store->factors();
    // The project id is ignored because these inputs belong to a single project whose language is
    // already known; the queue's counterpart looks the language up by id.
    inputs.models.subtitles = [assistants, language](const project::ProjectId &) {
        return assistants.subtitles(language);
    };
    inputs.grantStore = &store->library()->grantStore();
    inputs.guideScheduler = m_services.guideScheduler;
    inputs.userExports = m_userExports;
    return inputs;
}

review::ReviewHost AppComposition::reviewHost() const
{
    QPointer<AppStore> weak = m_store;
    review::ReviewHost host;
    host.autoCut = weak ? weak->autoCut() : nullptr;
    const QPointer<AppState> state = weak ? weak->state() : nullptr;
    host.selectedProjectID = [state] { return state ? state->selectedProjectID() : project::ProjectId(); };
    host.reloadProject = [weak](project::ProjectId id, std::function<bool()> whileCurrent) -> QCoro::Task<> {
        // The caller awaits a task in either case, so a missing store yields one that finishes at
        // once. The inner lambda captures nothing, so its coroutine needs nothing from the
        // temporary closure.
        if (!weak)
            return []() -> QCoro::Task<> { co_return; }();
        return weak->reloadProject(std::move(id), std::move(whileCurrent));
    };
    host.setRunningStage = [state](std::optional<pipeline::PipelineStage> stage, project::ProjectId id) {
        if (state)
            state->setRunningStage(stage, id);
    };
    host.performReadinessFix = m_services.performReadinessFix;
    host.readiness = weak ? weak->readiness() : nullptr;
    host.openSettingsTab = [state](const QString &tab) {
        if (state)
            state->requestSettingsTab(tab);
    };
    return host;
}

review::ProjectWorkspace::SessionFactory AppComposition::reviewFactory() const
{
    // The factory outlives no composition it was made by: the application owns both.
    return [this](const project::Project &project) -> std::unique_ptr<review::ReviewSession> {
        // Tested before the inputs are built, because reviewSessionInputs asserts the store and
        // dereferences it.
        AppStore *store = m_store;
        if (!store)
            return nullptr;
        auto session = std::make_unique<review::ReviewSession>(reviewSessionInputs(project), reviewHost());
        // The library's own repair of a moved source may have withdrawn the approval before any
        // review was open: the review says why, as after a relink of its own.
        if (store->library()->approvalWithdrawn(project.id()))
            session->setSourceApprovalNotice(review::SourceStatusModel::approvalWithdrawnText());
        return session;
    };
}

MainShellModel::Inputs AppComposition::mainShell() const
{
    AppStore *store = m_store;
    Q_ASSERT(store);
    MainShellModel::Inputs inputs;
    inputs.state = store->state();
    inputs.library = store->library();
    inputs.settings = store->settings();
    inputs.autoCut = store->autoCut();
    inputs.readiness = store->readiness();
    inputs.folderWatch = store->folderWatch();
    inputs.watchFolder = watchFolderModel();
    QPointer<AppStore> weak(store);
    inputs.engine = [weak] { return weak ? engineOf(*weak) : execution::EngineClient(nullptr, QString()); };
    inputs.keychainRead = store->keychainRead();
    inputs.registry = &store->jobRegistry();
    inputs.makeReview = reviewFactory();
    // QCoro starts the body at the call, and nothing after the co_await reads the capture. Code
    // added after it should not use `weak`, which lives in the closure and not in the coroutine
    // frame.
    inputs.loadLibrary = [weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->bootstrap();
    };
    inputs.importPaths = [weak](const QStringList &paths) {
        // Detached, so the caller returns at once and is not told when the import ends.
        if (weak)
            support::detach(weak->importForCutting(paths));
    };
    inputs.performReadinessFix = m_services.performReadinessFix;
    // The shell outlives no composition it was made by: the application owns both.
    inputs.visualModelLoader = [this] { return visualModelLoader(); };
    return inputs;
}

settings::WatchFolderModel *AppComposition::watchFolderModel() const
{
    // The QPointer clears itself when the model is destroyed, so after the store has gone this
    // returns null and not a stale address.
    if (!m_watchFolderModel && m_store)
        m_watchFolderModel = new settings::WatchFolderModel(m_store->folderWatch(), m_store->settings(),
                                                            QDir::homePath(), m_store.data());
    return m_watchFolderModel;
}

search::VisualModelLoader *AppComposition::visualModelLoader() const
{
    if (!m_visualModelLoader && m_store) {
        auto *downloader =
            new search::ModelDownloader(search::ModelDownloader::defaultModelsDir(), {}, m_store.data());
        // Nothing in the application turns visual search off; a user default written by hand does.
        const std::shared_ptr<support::UserDefaults> defaults = m_store->settings()->defaults();
        m_visualModelLoader = new search::VisualModelLoader(
            downloader, search::ModelDownloader::Manifest::bundled(), search::SearchIndexConfig::hostedUrl(),
            search::SearchIndexConfig::enabled(*defaults), m_store.data());
        // The constructor got the value of this moment; this function reads the default again
        // whenever it is called. Its shared pointer keeps the defaults alive independently of the
        // settings.
        m_visualModelLoader->setEnabledSetting(
            [defaults] { return search::SearchIndexConfig::enabled(*defaults); });
    }
    return m_visualModelLoader;
}

std::function<publish::YouTubeAccountModel *(QObject *parent)> AppComposition::youtubeAccountModels() const
{
    // Copies the QPointer, not a raw pointer, so the test below notices a store destroyed between
    // handing out this function and calling it. Each call makes a new model.
    return [store = m_store,
            leftAlone = m_services.keyringLeftAlone](QObject *parent) -> publish::YouTubeAccountModel * {
        if (!store)
            return nullptr;
        // Deletes a channel's token, unless the keyring is left alone.
        publish::YouTubeAccountModel::KeychainDelete remove = [](const QString &) {};
        if (!leftAlone)
            remove = [](const QString &account) { support::KeychainHelper::remove(account); };
        auto *model = new publish::YouTubeAccountModel(engineOf(*store), store->settings(), std::move(remove),
                                                       &store->jobRegistry(), store->youtubeTokenKeychain());
        // With a null parent the model has no owner in Qt's object tree, and the caller must
        // delete it.
        model->setParent(parent);
        return model;
    };
}

onboarding::OnboardingGateModel::Dependencies AppComposition::onboardingGate(tour::TourController *tour) const
{
    AppStore *store = m_store;
    onboarding::OnboardingGateModel::Dependencies d;
    d.settings = store->settings();
    d.readiness = store->readiness();
    d.preflight = m_services.preflight;
    d.bundledEngineRoot = m_services.bundledEngineRoot;
    d.defaults = store->settings()->defaults();
    d.makeYouTubeModel = youtubeAccountModels();
    d.openSettingsTab = [state = QPointer<AppState>(store->state()),
                         open = m_services.openSettings](const QString &tab) {
        if (!state)
            return;
        // The tab is recorded before the window is brought forward, so the request is already
        // there when the settings view reads it through readRequest.
        state->setRequestedSettingsTab(tab);
        if (open)
            open();
    };
    d.tour = tour;
    // The gate owns it once made.
    auto *alert = new assistant::DestinationConsentAlertModel;
    alert->setPermissions(store->assistantPermissions());
    d.consentAlert = alert;
    return d;
}

settings::BrainSettingsTabModel::Dependencies AppComposition::brainSettings() const
{
    AppStore *store = m_store;
    // The values are matched by position, so they must follow the declaration order of
    // Dependencies. The empty braces hold places, and makeProvider is then assigned by name.
    settings::BrainSettingsTabModel::Dependencies d{store->settings(),
                                                    store->readiness(),
                                                    store->pathResolver(),
                                                    {},
                                                    {},
                                                    m_services.claudeCodeConnector,
                                                    {},
                                                    m_services.keyringLeftAlone};
    // Makes the assistant named by `id`, whichever one is selected in the settings. Settings and
    // keychain reader come from the store at each call, while the resolver is the copy taken here.
    d.makeProvider = [weak = m_store, resolver = store->pathResolver()](
                         const QString &id) -> std::shared_ptr<const assistant::BrainProvider> {
        if (!weak)
            return nullptr;
        return AssistantFactory::brainProvider(id, *weak->settings(), weak->keychainRead(),
                                               assistant::OutputLanguage::resolve(std::nullopt), resolver);
    };
    return d;
}

settings::SettingsViewModel::Hooks AppComposition::settingsView() const
{
    settings::SettingsViewModel::Hooks hooks;
    const QPointer<AppState> state = m_store ? m_store->state() : nullptr;
    // Reads the same AppState value that the first-run gate's openSettingsTab writes; clearRequest
    // resets it, so a request that has been served is not read again.
    hooks.readRequest = [state] { return state ? state->requestedSettingsTab() : QString(); };
    hooks.clearRequest = [state] {
        if (state)
            state->setRequestedSettingsTab(QString());
    };
    hooks.makeYouTubeAccountModel = youtubeAccountModels();
    hooks.clientSecretDestination = preferences::youtubeClientSecretDefaultURL();
    // Assigned only when given, so that otherwise the hook keeps its own default address.
    if (m_services.openRouterBase)
        hooks.openRouterBase = *m_services.openRouterBase;
    hooks.keyringLeftAlone = m_services.keyringLeftAlone;
    return hooks;
}

} // namespace lumvarde::app
