/*
 * Builds the sections of the Assistant tab and keeps them in step with the provider stored in the
 * settings. A choice is only written to the settings; their change signal comes back to
 * providerWasChanged(), which rebuilds what depends on the provider, tells the view and probes the
 * new back end. A change made elsewhere therefore takes the same path as one made in the picker.
 * The tool checks start out empty and are filled by probeBrainCLIs(), which start() calls.
 */
#include "settings/BrainSettingsTabModel.h"

#include "assistant/BrainProviderOption.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessModel.h"
#include "settings/BrainProviderPicker.h"

#include <QVariantMap>

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

namespace {

// Gives each section kind its catalogue id. currentProviderId() goes through the kind, so an
// unknown stored id, which has the Local section, comes out as "local".
QString sectionId(assistant::BrainSectionKind kind)
{
    switch (kind) {
    case assistant::BrainSectionKind::Local:
        return u"local"_s;
    case assistant::BrainSectionKind::OpenRouter:
        return u"openrouter"_s;
    case assistant::BrainSectionKind::Claude:
        return u"claude"_s;
    case assistant::BrainSectionKind::Codex:
        return u"codex"_s;
    case assistant::BrainSectionKind::Gemini:
        return u"gemini"_s;
    }
    return u"local"_s;
}

} // namespace

BrainSettingsTabModel::BrainSettingsTabModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // The keyring decision must be present, whichever way it went; the assertion does not test its
    // value.
    Q_ASSERT(m_deps.settings && m_deps.keyringLeftAlone.has_value());
    // One setup is shared by the status section and all the tool rows, including rows made later.
    if (!m_deps.cliSetup)
        m_deps.cliSetup = std::make_shared<const assistant::BrainCLISetup>(
            assistant::BrainCLISetup::standard(m_deps.resolver));
    // The starting point for providerWasChanged(): without it, a first assignment of the same id
    // would count as a change.
    m_lastProvider = provider();
    connect(m_deps.settings->assistant(), &preferences::AssistantPreferences::brainProviderChanged, this,
            &BrainSettingsTabModel::providerWasChanged);
    // The picker rows depend on the checks as well as on the choice, so either signal renews them.
    connect(this, &BrainSettingsTabModel::cliChecksChanged, this, &BrainSettingsTabModel::pickerChanged);
    connect(this, &BrainSettingsTabModel::providerChanged, this, &BrainSettingsTabModel::pickerChanged);
    // The factory reads the provider when it is called, not now, so a probe after a change asks
    // the new back end. Without makeProvider it yields null.
    m_status = new BrainStatusModel(
        [this]() -> std::shared_ptr<const assistant::BrainProvider> {
            return m_deps.makeProvider ? m_deps.makeProvider(currentProviderId()) : nullptr;
        },
        m_deps.cliSetup, this);
    m_connection = new BrainConnectionTest(m_deps.settings, m_deps.readinessModel, this);
    // The readiness model asks the same back end (at start, after a test, a sign-in or a change of
    // permission); its answer is the newest, and the badge must not contradict the line below it.
    if (m_deps.readinessModel) {
        connect(m_deps.readinessModel, &readiness::ReadinessModel::assistantReadingChanged, this, [this] {
            const auto &reading = m_deps.readinessModel->assistantReading();
            // A reading can arrive after the user has moved on. One taken for "codex" is dropped
            // when "claude" is now chosen, so it cannot set the wrong badge.
            if (reading && reading->provider == provider())
                m_status->adopt(reading->verdict);
        });
    }
    // No tool has been looked up yet, so these first rows have no check until probeBrainCLIs()
    // hands them one.
    rebuildToolRows();

    m_local = new BrainLocalEndpointModel(m_deps.settings, this);
    // The endpoint's list of models is the newer word on the set model: a test passed before with a
    // model the endpoint no longer serves is not shown as passed beside it.
    connect(m_local, &BrainLocalEndpointModel::localTestFinished, this, [this] {
        // The note is empty unless the endpoint listed models and the set one is not among them,
        // so a failed or empty listing reports nothing.
        if (m_deps.readinessModel && provider() == u"local"_s && !m_local->localModelNote().isEmpty())
            m_deps.readinessModel->noteModelNotServed(m_local->localModel());
    });
    m_codex = new BrainCodexSettings(m_deps.settings, this);
    m_features = new AIFeaturesSettings(m_deps.settings, this);

    if (m_deps.connector) {
        ClaudeCodeConnectSection::LoginPathProbe loginPath = m_deps.loginPath;
        // Captures a copy of the resolver and not this, because the probe runs on a worker thread.
        if (!loginPath)
            loginPath = [resolver = m_deps.resolver] { return resolver.loginShellPath(); };
        m_connectSection = new ClaudeCodeConnectSection(*m_deps.connector, std::move(loginPath), this);
        m_connectSection->setClaudeIsAssistant(claudeIsAssistant());
    }
    rebuildClaudeSection();
}

void BrainSettingsTabModel::rebuildClaudeSection()
{
    const bool wanted = sectionKind() == assistant::BrainSectionKind::Claude;
    // Nothing to do when the section's presence already matches the choice. From "claude" to
    // "codex", wanted is false while a section exists, so it is removed; from "codex" to "gemini",
    // both are false and nothing is emitted.
    if (wanted == !m_claudeSection.isNull())
        return;
    if (m_claudeSection) {
        // The object lives on until the event loop deletes it, but the pointer is cleared now, so
        // the view reads null on the signal below and lets go first.
        m_claudeSection->deleteLater();
        m_claudeSection.clear();
    } else {
        // Should the decision be absent, true leaves the keyring alone.
        m_claudeSection =
            new BrainClaudeSection(m_deps.settings, m_deps.keyringLeftAlone.value_or(true), this);
        m_claudeSection->loadKey();
    }
    Q_EMIT claudeSectionChanged();
}

QString BrainSettingsTabModel::overviewLine(const QString &provider)
{
    // An unknown id resolves to the Local entry and so gets the local text.
    const assistant::BrainProviderOption option = assistant::BrainProviderOption::option(provider);
    if (option.id() == u"local"_s)
        return tr(
            "Local assistant: ready as soon as its endpoint is running. Cloud providers are optional and are "
            "only activated by your choice.",
            "Settings › Assistant overview for the local provider");
    return tr("Selected: %1. The assistant is optional. A service off this computer receives requests only "
              "after you allow it.",
              "Settings › Assistant overview for a non-local provider; provider title")
        .arg(option.title());
}

BrainSettingsTabModel::~BrainSettingsTabModel() = default;

void BrainSettingsTabModel::start()
{
    probeBrainCLIs();
    if (m_connectSection)
        m_connectSection->start();
    m_connection->recheck();
    m_status->probe();
}

void BrainSettingsTabModel::probeBrainCLIs()
{
    QList<execution::PreflightCheck> checks;
    for (const assistant::BrainCLI cli : assistant::BrainCLIs::all()) {
        const QString name = assistant::BrainCLIs::rawValue(cli);
        checks.append(execution::PreflightCheck{name, m_deps.resolver.which(name).has_value(), {}, false});
    }
    // An unchanged result wakes no bindings. The rows miss nothing, since rebuildToolRows() gives
    // new rows the stored checks.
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
        // Matched by name, and the list may still be empty; the row then stays without a check.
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

QQmlListProperty<BrainCLIRowModel> BrainSettingsTabModel::toolRowList()
{
    // Hands the view the member list itself, not a copy, so toolRowsChanged has to follow whenever
    // the list is replaced.
    return {this, &m_toolRows};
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
    // Emits nothing itself: providerChanged follows from the settings' signal, and only when the
    // id is a new one.
    m_deps.settings->assistant()->setBrainProvider(provider);
}

assistant::BrainSectionKind BrainSettingsTabModel::sectionKind() const
{
    return assistant::BrainProviderOption::sectionKind(
        provider(), assistant::BrainProviderOption::catalogueIds(), assistant::BrainSectionKind::Local);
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
    // Updated before anything is emitted, so a listener that stores the same id again does not
    // start a second round.
    m_lastProvider = provider();
    // The rows and sections are rebuilt before providerChanged, so bindings that run on that
    // signal already find the parts of the new provider.
    rebuildToolRows();
    rebuildClaudeSection();
    if (m_connectSection)
        m_connectSection->setClaudeIsAssistant(claudeIsAssistant());
    Q_EMIT providerChanged();
    // Comes last, when the rest of the tab already shows the new provider.
    m_status->probe();
}

} // namespace lumvarde::settings

#include "moc_BrainSettingsTabModel.cpp"
