#include "app/AppComposition.h"

#include "app/AppStore.h"
#include "app/AssistantFactory.h"
#include "assistant/OutputLanguage.h"
#include "pipeline/JobManager.h"
#include "review/SourceStatusModel.h"
#include "support/KeychainHelper.h"

using namespace Qt::StringLiterals;

namespace lumvarde::app {

AppComposition::AppComposition(Services services) : m_services(std::move(services)), m_store(m_services.store)
{
    Q_ASSERT(m_services.store);
}

review::ReviewSessionInputs AppComposition::reviewSessionInputs(const project::Project &project) const
{
    AppStore *store = m_store;
    Q_ASSERT(store);
    QPointer<AppStore> weak(store);
    // Read with the row on the store's worker: opening a review reads no transcript here.
    const QString language = store->library()->outputLanguage(project.id());

    review::ReviewSessionInputs inputs;
    inputs.project = project;
    inputs.engine = store->engineClient();
    inputs.brainProvider = store->brainProvider(language);
    inputs.liveBrainProvider = [weak, language]() -> std::shared_ptr<assistant::BrainProvider> {
        return weak ? weak->brainProvider(language) : nullptr;
    };
    inputs.settings = store->settings();
    inputs.keychainRead = store->keychainRead();
    inputs.youtubeTokenKeychain = store->youtubeTokenKeychain();
    inputs.copyRoute = [weak, language] {
        return weak ? weak->publishCopyRoute(language) : assistant::PublishCopyRoute{};
    };
    if (const autocut::AutoCutRun *run = store->autoCut() ? store->autoCut()->run(project.id()) : nullptr) {
        if (run->jobManager())
            inputs.proposeRun = run->jobManager()->cutDecisionRun();
    }
    const readiness::AssistantFallback fallback = store->assistantFallback(language);
    inputs.visionFallback = AppStore::autoCutVisionFallback(fallback);
    inputs.copyFallback = fallback;
    inputs.copilotFallback = fallback;
    inputs.models.registry = &store->jobRegistry();
    inputs.models.projectStore = &store->library()->store();
    inputs.models.factors = &store->factors();
    inputs.models.subtitles = [weak, language](const QString &) -> std::shared_ptr<EnglishSubtitleAssistant> {
        return weak ? weak->englishSubtitleAssistant(language) : nullptr;
    };
    inputs.grantStore = &store->library()->grantStore();
    return inputs;
}

review::ReviewHost AppComposition::reviewHost() const
{
    QPointer<AppStore> weak = m_store;
    review::ReviewHost host;
    host.autoCut = weak ? weak->autoCut() : nullptr;
    host.selectedProjectID = [weak] { return weak ? weak->selectedProjectID() : QString(); };
    host.reloadProject = [weak](QString id, std::function<bool()> whileCurrent) -> QCoro::Task<> {
        if (!weak)
            return []() -> QCoro::Task<> { co_return; }();
        return weak->reloadProject(std::move(id), std::move(whileCurrent));
    };
    host.setRunningStage = [weak](std::optional<pipeline::PipelineStage> stage, QString id) {
        if (weak)
            weak->setRunningStage(stage, id);
    };
    host.performReadinessFix = m_services.performReadinessFix;
    host.openSettingsTab = [weak](const QString &tab) {
        if (weak)
            weak->requestSettingsTab(tab);
    };
    return host;
}

review::ProjectWorkspace::SessionFactory AppComposition::reviewFactory() const
{
    // The factory outlives no composition it was made by: the application owns both.
    return [this](const project::Project &project) -> std::unique_ptr<review::ReviewSession> {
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

std::function<publish::YouTubeAccountModel *(QObject *parent)> AppComposition::youtubeAccountModels() const
{
    return [store = m_store,
            leftAlone = m_services.keyringLeftAlone](QObject *parent) -> publish::YouTubeAccountModel * {
        if (!store)
            return nullptr;
        // Deletes a channel's token, unless the keyring is left alone.
        publish::YouTubeAccountModel::KeychainDelete remove = [](const QString &) {};
        if (!leftAlone)
            remove = [](const QString &account) { support::KeychainHelper::remove(account); };
        auto *model =
            new publish::YouTubeAccountModel(store->engineClient(), store->settings(), std::move(remove),
                                             &store->jobRegistry(), store->youtubeTokenKeychain());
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
    d.openSettingsTab = [weak = m_store, open = m_services.openSettings](const QString &tab) {
        if (!weak)
            return;
        if (weak->requestedSettingsTab() != tab)
            weak->setRequestedSettingsTab(tab);
        if (open)
            open();
    };
    d.tour = tour;
    return d;
}

settings::BrainSettingsTabModel::Dependencies AppComposition::brainSettings() const
{
    AppStore *store = m_store;
    settings::BrainSettingsTabModel::Dependencies d{
        store->settings(), store->readiness(), m_services.pathResolver, {}, {}};
    d.connector = m_services.claudeCodeConnector;
    d.keyringLeftAlone = m_services.keyringLeftAlone;
    d.makeProvider = [weak = m_store, resolver = m_services.pathResolver](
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
    QPointer<AppStore> weak = m_store;
    hooks.readRequest = [weak] { return weak ? weak->requestedSettingsTab() : QString(); };
    hooks.clearRequest = [weak] {
        if (weak)
            weak->setRequestedSettingsTab(QString());
    };
    hooks.makeYouTubeAccountModel = youtubeAccountModels();
    hooks.clientSecretDestination = preferences::youtubeClientSecretDefaultURL();
    if (m_services.openRouterBase)
        hooks.openRouterBase = *m_services.openRouterBase;
    hooks.keyringLeftAlone = m_services.keyringLeftAlone;
    return hooks;
}

} // namespace lumvarde::app
