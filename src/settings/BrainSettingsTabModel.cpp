#include "settings/BrainSettingsTabModel.h"

#include "assistant/AssistantConsentScope.h"
#include "assistant/BrainProviderOption.h"
#include "assistant/LocalEndpointProbe.h"
#include "assistant/ModelCatalog.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "readiness/ReadinessModel.h"
#include "settings/BrainProviderPicker.h"

#include <QVariantMap>

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

namespace {

QString sectionId(assistant::BrainSectionKind kind)
{
    switch (kind) {
    case assistant::BrainSectionKind::local:
        return u"local"_s;
    case assistant::BrainSectionKind::openRouter:
        return u"openrouter"_s;
    case assistant::BrainSectionKind::claude:
        return u"claude"_s;
    case assistant::BrainSectionKind::codex:
        return u"codex"_s;
    case assistant::BrainSectionKind::gemini:
        return u"gemini"_s;
    }
    return u"local"_s;
}

} // namespace

BrainSettingsTabModel::BrainSettingsTabModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.settings && m_deps.keyringLeftAlone.has_value());
    if (!m_deps.cliSetup)
        m_deps.cliSetup = std::make_shared<const assistant::BrainCLISetup>(
            assistant::BrainCLISetup::standard(m_deps.resolver));
    m_lastProvider = provider();
    connect(m_deps.settings->assistant(), &preferences::AssistantPreferences::brainProviderChanged, this,
            &BrainSettingsTabModel::providerWasChanged);
    connect(this, &BrainSettingsTabModel::cliChecksChanged, this, &BrainSettingsTabModel::pickerChanged);
    connect(this, &BrainSettingsTabModel::providerChanged, this, &BrainSettingsTabModel::pickerChanged);
    if (readiness::ReadinessModel *readiness = m_deps.readinessModel) {
        connect(readiness, &readiness::ReadinessModel::statusChanged, this,
                [this](readiness::ReadinessCheck check) {
                    if (check == readiness::ReadinessCheck::assistant)
                        Q_EMIT connectionChanged();
                });
        connect(readiness, &readiness::ReadinessModel::assistantActivityChanged, this,
                &BrainSettingsTabModel::connectionChanged);
    }
    rebuildToolRows();

    preferences::AssistantPreferences *assistant = m_deps.settings->assistant();
    for (auto signal : {&preferences::AssistantPreferences::brainLocalBaseURLChanged,
                        &preferences::AssistantPreferences::brainLocalModelChanged,
                        &preferences::AssistantPreferences::visionModelChanged})
        connect(assistant, signal, this, &BrainSettingsTabModel::localSettingsChanged);
    for (auto signal : {&preferences::AssistantPreferences::brainModelChanged,
                        &preferences::AssistantPreferences::brainEffortChanged})
        connect(assistant, signal, this, &BrainSettingsTabModel::codexSettingsChanged);
    for (auto signal : {&preferences::AssistantPreferences::brainProviderChanged,
                        &preferences::AssistantPreferences::brainLocalBaseURLChanged,
                        &preferences::AssistantPreferences::copilotCloudConsentChanged,
                        &preferences::AssistantPreferences::copilotSendsFramesChanged,
                        &preferences::AssistantPreferences::imageGenBaseURLChanged})
        connect(assistant, signal, this, &BrainSettingsTabModel::permissionChanged);
    connect(assistant, &preferences::AssistantPreferences::interviewIntensityChanged, this,
            &BrainSettingsTabModel::intensityChanged);
    if (assistant::ModelFallbackNotice *notice = assistant->modelFallbackNotice())
        connect(notice, &assistant::ModelFallbackNotice::lastFallbackChanged, this,
                &BrainSettingsTabModel::fallbackChanged);
    m_permissions = new preferences::SettingsAssistantPermissions(m_deps.settings, this);

    if (m_deps.connector) {
        ClaudeCodeConnectSection::LoginPathProbe loginPath = m_deps.loginPath;
        if (!loginPath)
            loginPath = [resolver = m_deps.resolver] { return resolver.loginShellPath(); };
        m_connectSection = new ClaudeCodeConnectSection(*m_deps.connector, std::move(loginPath), this);
        m_connectSection->setClaudeIsAssistant(claudeIsAssistant());
    }
    rebuildClaudeSection();
}

void BrainSettingsTabModel::rebuildClaudeSection()
{
    const bool wanted = sectionKind() == assistant::BrainSectionKind::claude;
    if (wanted == !m_claudeSection.isNull())
        return;
    if (m_claudeSection) {
        m_claudeSection->deleteLater();
        m_claudeSection.clear();
    } else {
        m_claudeSection =
            new BrainClaudeSection(m_deps.settings, m_deps.keyringLeftAlone.value_or(true), this);
        m_claudeSection->loadKey();
    }
    Q_EMIT claudeSectionChanged();
}

QString BrainSettingsTabModel::overviewLine(const QString &provider)
{
    const assistant::BrainProviderOption option = assistant::BrainProviderOption::option(provider);
    if (option.id() == u"local"_s)
        return tr(
            "Local Brain: ready as soon as the endpoint is running. Cloud providers are optional and are "
            "only activated by your choice.",
            "Settings › Assistant overview for the local provider");
    return tr("Selected: %1. The assistant is optional. A service off this computer receives requests only "
              "after you allow it.",
              "Settings › Assistant overview for a non-local provider; provider title")
        .arg(option.title());
}

QString BrainSettingsTabModel::connectionLine() const
{
    if (!m_deps.readinessModel)
        return {};
    return m_deps.readinessModel->status(readiness::ReadinessCheck::assistant).line().value_or(QString());
}

bool BrainSettingsTabModel::connectionReady() const
{
    return m_deps.readinessModel && m_deps.readinessModel->status(readiness::ReadinessCheck::assistant)
                                        .is(readiness::ReadinessStatus::Kind::ready);
}

bool BrainSettingsTabModel::connectionTestBusy() const
{
    return m_deps.readinessModel && m_deps.readinessModel->assistantActivity().has_value();
}

BrainSettingsTabModel::~BrainSettingsTabModel()
{
    // A sign-in still running belongs to this tab: its tool goes with it.
    if (m_loginCancel)
        m_loginCancel->cancel();
}

void BrainSettingsTabModel::start()
{
    probeBrainCLIs();
    if (m_connectSection)
        m_connectSection->start();
    if (m_deps.readinessModel)
        m_deps.readinessModel->recheckAssistant();
    doProbe(false);
}

void BrainSettingsTabModel::probeBrainCLIs()
{
    QList<execution::PreflightCheck> checks;
    for (const assistant::BrainCLI cli : assistant::BrainCLIs::all()) {
        const QString name = assistant::BrainCLIs::rawValue(cli);
        checks.append(execution::PreflightCheck{name, m_deps.resolver.which(name).has_value(), {}, false});
    }
    if (checks == m_cliChecks)
        return;
    m_cliChecks = std::move(checks);
    // Both lists follow BrainCLIs::all().
    for (qsizetype i = 0; i < m_toolRows.size(); ++i)
        m_toolRows.at(i)->setCheck(m_cliChecks.at(i));
    Q_EMIT cliChecksChanged();
}

void BrainSettingsTabModel::rebuildToolRows()
{
    // The old rows stop their install or verification and drop the result now; they go once the
    // view has let go of them.
    const QList<BrainCLIRowModel *> old = std::exchange(m_toolRows, {});
    for (BrainCLIRowModel *row : old)
        row->cancel();
    for (const assistant::BrainCLI cli : assistant::BrainCLIs::all()) {
        auto *row = new BrainCLIRowModel(cli, m_deps.cliSetup, this);
        for (const execution::PreflightCheck &check : std::as_const(m_cliChecks)) {
            if (check.name == assistant::BrainCLIs::rawValue(cli)) {
                row->setCheck(check);
                break;
            }
        }
        m_toolRows.append(row);
    }
    Q_EMIT toolRowsChanged();
    for (BrainCLIRowModel *row : old)
        row->deleteLater();
}

QList<QObject *> BrainSettingsTabModel::toolRowObjects() const
{
    return {m_toolRows.cbegin(), m_toolRows.cend()};
}

QVariantList BrainSettingsTabModel::pickerRows() const
{
    return BrainProviderPicker::rows(provider(), m_cliChecks, false);
}

QString BrainSettingsTabModel::pickerHeaderTitle() const
{
    return assistant::BrainProviderOption::option(provider()).title();
}

QString BrainSettingsTabModel::pickerHeaderAccessibilityLabel() const
{
    return BrainProviderPicker::headerAccessibilityLabel(provider());
}

void BrainSettingsTabModel::selectProvider(const QString &provider)
{
    setProvider(provider);
}

QVariantList BrainSettingsTabModel::cliChecksVariant() const
{
    QVariantList list;
    for (const execution::PreflightCheck &check : m_cliChecks)
        list.append(QVariantMap{{u"name"_s, check.name}, {u"ok"_s, check.ok}, {u"detail"_s, check.detail}});
    return list;
}

QString BrainSettingsTabModel::provider() const
{
    return m_deps.settings->assistant()->brainProvider();
}

void BrainSettingsTabModel::setProvider(const QString &provider)
{
    m_deps.settings->assistant()->setBrainProvider(provider);
}

assistant::BrainSectionKind BrainSettingsTabModel::sectionKind() const
{
    return assistant::BrainProviderOption::sectionKind(
        provider(), assistant::BrainProviderOption::catalogueIds(), assistant::BrainSectionKind::local);
}

QString BrainSettingsTabModel::sectionKindName() const
{
    return sectionKind() == assistant::BrainSectionKind::openRouter ? u"openRouter"_s
                                                                    : sectionId(sectionKind());
}

QString BrainSettingsTabModel::currentProviderId() const
{
    return sectionId(sectionKind());
}

bool BrainSettingsTabModel::claudeIsAssistant() const
{
    return provider() == u"claude"_s;
}

void BrainSettingsTabModel::providerWasChanged()
{
    // The settings signal every assignment; only a new id restarts the provider's probe.
    if (provider() == m_lastProvider)
        return;
    m_lastProvider = provider();
    rebuildToolRows();
    rebuildClaudeSection();
    if (m_connectSection)
        m_connectSection->setClaudeIsAssistant(claudeIsAssistant());
    Q_EMIT providerChanged();
    doProbe(false);
}

void BrainSettingsTabModel::checkStatus()
{
    if (m_probing)
        return;
    doProbe(false);
}

QCoro::Task<> BrainSettingsTabModel::doProbe(bool keepLoginResult)
{
    const quint64 generation = ++m_probeGeneration;
    const bool wasProbing = m_probing;
    m_probing = true;
    bool loginCleared = false;
    if (!keepLoginResult && m_loginResult) {
        m_loginResult.reset();
        loginCleared = true;
    }
    if (!wasProbing)
        Q_EMIT readinessChanged();
    if (loginCleared)
        Q_EMIT loginChanged();

    QPointer<BrainSettingsTabModel> self(this);
    const std::shared_ptr<const assistant::BrainProvider> backEnd =
        m_deps.makeProvider ? m_deps.makeProvider(currentProviderId()) : nullptr;
    assistant::BrainReadiness verdict = assistant::BrainReadiness::unknown();
    if (backEnd)
        verdict = co_await backEnd->readiness();
    if (!self || generation != m_probeGeneration)
        co_return;
    m_readiness = verdict;
    m_probing = false;
    Q_EMIT readinessChanged();
    Q_EMIT probeFinished();
}

QString BrainSettingsTabModel::readinessKindName() const
{
    switch (m_readiness.kind()) {
    case assistant::BrainReadiness::Kind::needsLogin:
        return u"needsLogin"_s;
    case assistant::BrainReadiness::Kind::needsInstall:
        return u"needsInstall"_s;
    case assistant::BrainReadiness::Kind::ready:
        return u"ready"_s;
    case assistant::BrainReadiness::Kind::needsKey:
        return u"needsKey"_s;
    case assistant::BrainReadiness::Kind::unreachable:
        return u"unreachable"_s;
    case assistant::BrainReadiness::Kind::unknown:
        break;
    }
    return u"unknown"_s;
}

QString BrainSettingsTabModel::loginGuidanceTool() const
{
    if (m_readiness.kind() != assistant::BrainReadiness::Kind::needsLogin)
        return {};
    return assistant::BrainCLIs::fromRawValue(m_readiness.tool()) ? m_readiness.tool() : QString();
}

QString BrainSettingsTabModel::loginCommandText() const
{
    const auto cli = assistant::BrainCLIs::fromRawValue(loginGuidanceTool());
    if (!cli || *cli == assistant::BrainCLI::gemini)
        return {};
    return tr("Command: %1").arg(assistant::BrainCLISetup::displayLoginCommand(*cli));
}

QString BrainSettingsTabModel::signInButtonTitle() const
{
    if (loginGuidanceTool().isEmpty())
        return {};
    return m_readiness.actionLabel().value_or(tr("Sign in to %1").arg(m_readiness.tool()));
}

QString BrainSettingsTabModel::installHint() const
{
    if (m_readiness.kind() != assistant::BrainReadiness::Kind::needsInstall)
        return {};
    return tr("%1 CLI not found: install it in the “CLI installation” section below.")
        .arg(m_readiness.tool());
}

QString BrainSettingsTabModel::loginResultText() const
{
    if (!m_loginResult)
        return {};
    if (m_loginResult->ok)
        return tr("Sign-in successful: updating status.");
    return tr("Sign-in failed: %1").arg(m_loginResult->detail);
}

void BrainSettingsTabModel::signIn(const QString &tool)
{
    const auto cli = assistant::BrainCLIs::fromRawValue(tool);
    // Gemini CLI signs in on its first run in a terminal; there is nothing to start here.
    if (!cli || *cli == assistant::BrainCLI::gemini || m_loginCancel)
        return;
    m_loginCancel = support::CancellationToken();
    const bool cleared = m_loginResult.has_value();
    m_loginResult.reset();
    Q_UNUSED(cleared);
    Q_EMIT loginChanged();
    doSignIn(*cli, *m_loginCancel);
}

void BrainSettingsTabModel::cancelSignIn()
{
    if (m_loginCancel)
        m_loginCancel->cancel();
}

QCoro::Task<> BrainSettingsTabModel::doSignIn(assistant::BrainCLI cli, support::CancellationToken cancel)
{
    QPointer<BrainSettingsTabModel> self(this);
    const std::shared_ptr<const assistant::BrainCLISetup> setup = m_deps.cliSetup;
    assistant::BrainCLIResult result = co_await setup->runLogin(cli, cancel);
    if (!self)
        co_return;
    if (cancel.isCancelled())
        result = assistant::BrainCLIResult{false, tr("Sign-in cancelled.")};
    m_loginResult = result;
    Q_EMIT loginChanged();
    co_await doProbe(true);
    if (!self)
        co_return;
    m_loginCancel.reset();
    Q_EMIT loginChanged();
}

void BrainSettingsTabModel::testConnection()
{
    readiness::ReadinessModel *readiness = m_deps.readinessModel;
    if (!readiness || readiness->assistantActivity())
        return;
    if (const std::optional<assistant::AssistantDestination> pending = readiness->assistantConsentPending()) {
        m_testConsent = pending;
        Q_EMIT testConsentChanged();
        return;
    }
    doVerify();
}

void BrainSettingsTabModel::allowTestConsent()
{
    if (!m_testConsent)
        return;
    const assistant::AssistantDestination destination = *m_testConsent;
    m_testConsent.reset();
    Q_EMIT testConsentChanged();
    if (m_deps.settings->assistant()->grantAssistantConsent(destination) && m_deps.readinessModel)
        doVerify();
}

QString BrainSettingsTabModel::testConsentTitle() const
{
    if (!m_testConsent)
        return {};
    return tr("Allow requests to %1?", "#422 consent alert title; names the destination")
        .arg(m_testConsent->displayLabel());
}

QString BrainSettingsTabModel::testConsentMessage() const
{
    if (!m_testConsent)
        return {};
    const QString label = m_testConsent->displayLabel();
    const QString thumbnailProvider = m_deps.settings->assistant()->imageGenDestination().provider;
    return assistant::AssistantConsentScope::text(m_testConsent->provider, thumbnailProvider, label) + u'\n' +
           assistant::AssistantConsentScope::testQuestionNote(label);
}

void BrainSettingsTabModel::cancelTestConsent()
{
    if (!m_testConsent)
        return;
    m_testConsent.reset();
    Q_EMIT testConsentChanged();
}

QCoro::Task<> BrainSettingsTabModel::doVerify()
{
    // The readiness model owns the test and its state; the tab only starts it.
    QPointer<readiness::ReadinessModel> readiness = m_deps.readinessModel;
    if (readiness)
        co_await readiness->verifyAssistant();
}

QString BrainSettingsTabModel::localBaseURL() const
{
    return m_deps.settings->assistant()->brainLocalBaseURL();
}

QString BrainSettingsTabModel::localBaseURLPlaceholder()
{
    return u"http://127.0.0.1:1234/v1"_s;
}

void BrainSettingsTabModel::commitLocalBaseURL(const QString &text)
{
    if (text != localBaseURL())
        m_deps.settings->assistant()->setBrainLocalBaseURL(text);
}

QString BrainSettingsTabModel::localModel() const
{
    return m_deps.settings->assistant()->brainLocalModel();
}

void BrainSettingsTabModel::setLocalModel(const QString &model)
{
    m_deps.settings->assistant()->setBrainLocalModel(model);
}

QString BrainSettingsTabModel::visionModel() const
{
    return m_deps.settings->assistant()->visionModel();
}

void BrainSettingsTabModel::setVisionModel(const QString &model)
{
    m_deps.settings->assistant()->setVisionModel(model);
}

QString BrainSettingsTabModel::localConnectionName() const
{
    if (!m_localConnectionOK)
        return u"untested"_s;
    return *m_localConnectionOK ? u"reachable"_s : u"unreachable"_s;
}

void BrainSettingsTabModel::testLocalEndpoint()
{
    if (m_isTestingConnection)
        return;
    doLocalTest();
}

QCoro::Task<> BrainSettingsTabModel::doLocalTest()
{
    m_isTestingConnection = true;
    m_localConnectionOK.reset();
    m_localModelsError.reset();
    m_availableModels.clear();
    Q_EMIT localTestChanged();

    QPointer<BrainSettingsTabModel> self(this);
    // One reading of the address for both requests.
    const QString baseURL = localBaseURL();
    QCoro::Task<bool> testing = assistant::testLocalConnection(baseURL, {}, 3);
    const bool reachable = co_await std::move(testing);
    if (!self)
        co_return;
    m_localConnectionOK = reachable;
    if (reachable) {
        Q_EMIT localTestChanged();
        try {
            QCoro::Task<QStringList> listing = assistant::fetchLocalModels(baseURL);
            const QStringList models = co_await std::move(listing);
            if (!self)
                co_return;
            m_availableModels = models;
            if (models.isEmpty())
                m_localModelsError = tr("The endpoint responded, but reported no models.");
        } catch (const assistant::BrainLocalEndpointError &error) {
            if (!self)
                co_return;
            m_localModelsError = tr("Could not load models: %1").arg(error.description());
        }
    }
    m_isTestingConnection = false;
    Q_EMIT localTestChanged();
    Q_EMIT localTestFinished();
}

const QStringList &BrainSettingsTabModel::codexModels()
{
    static const QStringList models{u"gpt-6.2-astra"_s, u"gpt-6-astra"_s, u"gpt-6.2-sol"_s,
                                    u"gpt-6.1-sol"_s,   u"gpt-5.6-sol"_s, u"gpt-5.6-terra"_s,
                                    u"gpt-5.5"_s};
    return models;
}

const QStringList &BrainSettingsTabModel::effortLevels()
{
    static const QStringList levels{u"low"_s, u"medium"_s, u"high"_s, u"xhigh"_s};
    return levels;
}

QString BrainSettingsTabModel::codexModelLabel(const QString &id)
{
    return assistant::ModelCatalog::label(id);
}

QString BrainSettingsTabModel::codexModel() const
{
    return m_deps.settings->assistant()->brainModel();
}

void BrainSettingsTabModel::setCodexModel(const QString &model)
{
    m_deps.settings->assistant()->setBrainModel(model);
}

int BrainSettingsTabModel::effortIndex() const
{
    return int(effortLevels().indexOf(m_deps.settings->assistant()->brainEffort()));
}

void BrainSettingsTabModel::chooseEffort(int index)
{
    if (index >= 0 && index < effortLevels().size())
        m_deps.settings->assistant()->setBrainEffort(effortLevels().at(index));
}

QString BrainSettingsTabModel::fallbackCallout() const
{
    const assistant::ModelFallbackNotice *notice = m_deps.settings->assistant()->modelFallbackNotice();
    return notice ? notice->calloutText() : QString();
}

bool BrainSettingsTabModel::sendsFrames() const
{
    return m_deps.settings->assistant()->copilotSendsFrames();
}

void BrainSettingsTabModel::setSendsFrames(bool value)
{
    m_deps.settings->assistant()->setCopilotSendsFrames(value);
}

bool BrainSettingsTabModel::showsPermissionBlock() const
{
    return !(provider() == u"local"_s && assistant::AssistantDestination::isOnDeviceURL(localBaseURL()));
}

assistant::AssistantDestination BrainSettingsTabModel::permissionDestination() const
{
    return m_deps.settings->assistant()->assistantDestination(provider());
}

bool BrainSettingsTabModel::permissionAllowed() const
{
    return m_deps.settings->assistant()->copilotCloudConsent().contains(permissionDestination().key());
}

QString BrainSettingsTabModel::permissionStatus() const
{
    if (permissionAllowed())
        return tr("This service is allowed.", "Settings › Assistant: consent given (#1716)");
    return tr("Not allowed yet. Nothing is sent to this service.",
              "Settings › Assistant: consent not given yet (#1716)");
}

QString BrainSettingsTabModel::permissionScope() const
{
    const assistant::AssistantDestination destination = permissionDestination();
    return assistant::AssistantConsentScope::text(
        destination.provider, m_deps.settings->assistant()->imageGenDestination().provider,
        destination.displayLabel());
}

void BrainSettingsTabModel::allowPermission(const QString &provider, const QString &origin)
{
    // The block was drawn for another assistant than the one chosen now.
    if (this->provider() != provider)
        return;
    m_deps.settings->assistant()->grantAssistantConsent(assistant::AssistantDestination{provider, origin});
}

void BrainSettingsTabModel::withdrawPermission(const QString &provider)
{
    m_deps.settings->assistant()->withdrawCopilotCloudConsent(provider);
}

int BrainSettingsTabModel::intensityIndex() const
{
    switch (m_deps.settings->assistant()->interviewIntensity()) {
    case preferences::InterviewIntensity::low:
        return 0;
    case preferences::InterviewIntensity::balanced:
        return 1;
    case preferences::InterviewIntensity::high:
        return 2;
    }
    return 1;
}

void BrainSettingsTabModel::setIntensityIndex(int index)
{
    static constexpr preferences::InterviewIntensity values[] = {preferences::InterviewIntensity::low,
                                                                 preferences::InterviewIntensity::balanced,
                                                                 preferences::InterviewIntensity::high};
    if (index >= 0 && index < 3)
        m_deps.settings->assistant()->setInterviewIntensity(values[index]);
}

QStringList BrainSettingsTabModel::intensityLabels()
{
    return {tr("Few prompts", "Interview intensity"), tr("Balanced", "Interview intensity"),
            tr("Many prompts", "Interview intensity")};
}

} // namespace lumvarde::settings
