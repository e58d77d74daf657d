/*
 * Backs the assistant settings tab: it follows the chosen provider, checks which command-line
 * tools are installed, probes the provider's readiness, and runs sign-ins and the connection test.
 * The provider itself lives in the settings; a change comes back through their signal, which
 * rebuilds the tool rows and starts a new probe. Probes and sign-ins are coroutines that check
 * after each wait whether this object still exists, and a generation counter lets only the newest
 * probe report. Call start() after construction to fill the tool checks and the first readiness.
 */
#include "assistanttab/BrainSettingsTabModel.h"

#include "assistant/AssistantConsentScope.h"
#include "assistant/BrainProviderOption.h"
#include "assistanttab/BrainProviderPicker.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessModel.h"

#include <QVariantMap>

namespace lumvarde {

using namespace Qt::StringLiterals;

namespace {

// These ids are what doProbe hands to the provider factory, so their spelling matters;
// sectionKindName differs for OpenRouter.
QString sectionId(BrainSectionKind kind)
{
    switch (kind) {
    case BrainSectionKind::local:
        return u"local"_s;
    case BrainSectionKind::openRouter:
        return u"openrouter"_s;
    case BrainSectionKind::claude:
        return u"claude"_s;
    case BrainSectionKind::codex:
        return u"codex"_s;
    case BrainSectionKind::gemini:
        return u"gemini"_s;
    }
    return u"local"_s;
}

} // namespace

BrainSettingsTabModel::BrainSettingsTabModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.settings);
    // Must be settled before rebuildToolRows below, which passes the setup to each row.
    if (!m_deps.cliSetup)
        m_deps.cliSetup = std::make_shared<const BrainCLISetup>(BrainCLISetup::standard(m_deps.resolver));
    // Records the starting id so that a settings signal repeating it is not taken for a change.
    m_lastProvider = provider();
    connect(m_deps.settings->assistant(), &AssistantPreferences::brainProviderChanged, this,
            &BrainSettingsTabModel::providerWasChanged);
    // pickerRows is computed from the provider and the tool checks, so a change of either has to
    // refresh the picker.
    connect(this, &BrainSettingsTabModel::cliChecksChanged, this, &BrainSettingsTabModel::pickerChanged);
    connect(this, &BrainSettingsTabModel::providerChanged, this, &BrainSettingsTabModel::pickerChanged);
    if (ReadinessModel *readiness = m_deps.readinessModel) {
        // The readiness model signals for other checks too; only the assistant's affects the
        // connection line shown here.
        connect(readiness, &ReadinessModel::statusChanged, this, [this](ReadinessCheck check) {
            if (check == ReadinessCheck::assistant)
                Q_EMIT connectionChanged();
        });
        connect(readiness, &ReadinessModel::assistantActivityChanged, this,
                &BrainSettingsTabModel::connectionChanged);
    }
    // No tool has been looked up yet, so these rows carry no check until probeBrainCLIs supplies
    // one.
    rebuildToolRows();
}

QString BrainSettingsTabModel::overviewLine(const QString &provider)
{
    const BrainProviderOption option = BrainProviderOption::option(provider);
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

// Empty both without a readiness model and when the assistant's status has no line to show.
QString BrainSettingsTabModel::connectionLine() const
{
    if (!m_deps.readinessModel)
        return {};
    return m_deps.readinessModel->status(ReadinessCheck::assistant).line().value_or(QString());
}

bool BrainSettingsTabModel::connectionReady() const
{
    return m_deps.readinessModel &&
           m_deps.readinessModel->status(ReadinessCheck::assistant).is(ReadinessStatus::Kind::ready);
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

// The tool lookup finishes before the probe begins, so the rows are current while the provider is
// still being asked. The task doProbe returns can be dropped: a QCoro task starts at once and
// keeps running without its handle.
void BrainSettingsTabModel::start()
{
    probeBrainCLIs();
    if (m_deps.readinessModel)
        m_deps.readinessModel->recheckAssistant();
    doProbe(false);
}

void BrainSettingsTabModel::probeBrainCLIs()
{
    QList<PreflightCheck> checks;
    for (const BrainCLI cli : BrainCLIs::all()) {
        const QString name = BrainCLIs::rawValue(cli);
        // `ok` means only that the program was found; whether it is signed in is a matter for the
        // readiness probe.
        checks.append(PreflightCheck{name, m_deps.resolver.which(name).has_value(), {}, false});
    }
    // Stopping here when nothing changed spares the rows and the picker a needless refresh.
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
    // The member list is already empty at this point, so nothing that reacts to a cancellation can
    // reach an old row through it.
    for (BrainCLIRowModel *row : old)
        row->cancel();
    for (const BrainCLI cli : BrainCLIs::all()) {
        auto *row = new BrainCLIRowModel(cli, m_deps.cliSetup, this);
        // Fresh rows take over the checks already known, because a provider change rebuilds the
        // rows without looking the tools up again.
        for (const PreflightCheck &check : std::as_const(m_cliChecks)) {
            if (check.name == BrainCLIs::rawValue(cli)) {
                row->setCheck(check);
                break;
            }
        }
        m_toolRows.append(row);
    }
    // Announced while the old rows still exist, so a view can switch to the new list before their
    // deferred deletion.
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
    return BrainProviderOption::option(provider()).title();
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
    for (const PreflightCheck &check : m_cliChecks)
        list.append(QVariantMap{{u"name"_s, check.name}, {u"ok"_s, check.ok}, {u"detail"_s, check.detail}});
    return list;
}

QString BrainSettingsTabModel::provider() const
{
    return m_deps.settings->assistant()->brainProvider();
}

// Only writes the setting. The tab reacts in providerWasChanged, so a choice made here and one
// made elsewhere in the application take the same path.
void BrainSettingsTabModel::setProvider(const QString &provider)
{
    m_deps.settings->assistant()->setBrainProvider(provider);
}

BrainSectionKind BrainSettingsTabModel::sectionKind() const
{
    return BrainProviderOption::sectionKind(provider(), BrainProviderOption::catalogueIds(),
                                            BrainSectionKind::local);
}

// The view's name for the section is "openRouter", while the provider id is "openrouter"; the
// other sections use one spelling for both.
QString BrainSettingsTabModel::sectionKindName() const
{
    return sectionKind() == BrainSectionKind::openRouter ? u"openRouter"_s : sectionId(sectionKind());
}

// Derived from the section rather than the raw setting, so the result is one of the five ids in
// sectionId whatever the settings hold.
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
    // Stored before any signal goes out, so a handler that assigns the same id again ends at the
    // test above instead of starting a second round.
    m_lastProvider = provider();
    rebuildToolRows();
    Q_EMIT providerChanged();
    // Starts even if a probe is running, unlike checkStatus: the running one asks about the former
    // provider, and its answer will be dropped.
    doProbe(false);
}

void BrainSettingsTabModel::checkStatus()
{
    // The running probe already concerns the current provider, so a repeated request would only
    // ask the same question twice.
    if (m_probing)
        return;
    doProbe(false);
}

// Asks the current provider for its readiness and publishes the answer, unless a newer probe has
// started meanwhile. With keepLoginResult the outcome of a sign-in stays on display; otherwise it
// is cleared as out of date.
QCoro::Task<> BrainSettingsTabModel::doProbe(bool keepLoginResult)
{
    // Each probe remembers its own number. If probe 1 is waiting when probe 2 starts, the counter
    // is 2; probe 1 then finds 1 != 2 and leaves without touching m_readiness or m_probing, which
    // belong to probe 2 by then.
    const quint64 generation = ++m_probeGeneration;
    const bool wasProbing = m_probing;
    m_probing = true;
    bool loginCleared = false;
    if (!keepLoginResult && m_loginResult) {
        m_loginResult.reset();
        loginCleared = true;
    }
    // A probe that replaces a running one leaves m_probing true, so there is no change to
    // announce.
    if (!wasProbing)
        Q_EMIT readinessChanged();
    if (loginCleared)
        Q_EMIT loginChanged();

    QPointer<BrainSettingsTabModel> self(this);
    // Held in a local shared pointer so that the provider outlives the wait, even if this tab does
    // not.
    const std::shared_ptr<const BrainProvider> backEnd =
        m_deps.makeProvider ? m_deps.makeProvider(currentProviderId()) : nullptr;
    // Stays the verdict when there is no factory or it returns no provider; the probe then
    // completes without waiting.
    BrainReadiness verdict = BrainReadiness::unknown();
    if (backEnd)
        verdict = co_await backEnd->readiness();
    // `self` has to be tested first, because reading m_probeGeneration needs a living object.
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
    case BrainReadiness::Kind::needsLogin:
        return u"needsLogin"_s;
    case BrainReadiness::Kind::needsInstall:
        return u"needsInstall"_s;
    case BrainReadiness::Kind::ready:
        return u"ready"_s;
    case BrainReadiness::Kind::needsKey:
        return u"needsKey"_s;
    case BrainReadiness::Kind::unreachable:
        return u"unreachable"_s;
    case BrainReadiness::Kind::unknown:
        break;
    }
    return u"unknown"_s;
}

QString BrainSettingsTabModel::loginGuidanceTool() const
{
    if (m_readiness.kind() != BrainReadiness::Kind::needsLogin)
        return {};
    // A tool name that is not one of the known command-line tools gives an empty string, so no
    // sign-in button title is offered for it.
    return BrainCLIs::fromRawValue(m_readiness.tool()) ? m_readiness.tool() : QString();
}

QString BrainSettingsTabModel::loginCommandText() const
{
    const auto cli = BrainCLIs::fromRawValue(loginGuidanceTool());
    if (!cli || *cli == BrainCLI::gemini)
        return {};
    return tr("Command: %1").arg(BrainCLISetup::displayLoginCommand(*cli));
}

QString BrainSettingsTabModel::signInButtonTitle() const
{
    if (loginGuidanceTool().isEmpty())
        return {};
    // The provider's own action label takes precedence; the generic title is only the fallback.
    return m_readiness.actionLabel().value_or(tr("Sign in to %1").arg(m_readiness.tool()));
}

QString BrainSettingsTabModel::installHint() const
{
    if (m_readiness.kind() != BrainReadiness::Kind::needsInstall)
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

// Starts a sign-in and returns at once; doSignIn carries it to the end. A set m_loginCancel
// doubles as the mark of a running sign-in, so a second call is ignored until doSignIn resets it.
void BrainSettingsTabModel::signIn(const QString &tool)
{
    const auto cli = BrainCLIs::fromRawValue(tool);
    // Gemini CLI signs in on its first run in a terminal; there is nothing to start here.
    if (!cli || *cli == BrainCLI::gemini || m_loginCancel)
        return;
    m_loginCancel = CancellationToken();
    const bool cleared = m_loginResult.has_value();
    m_loginResult.reset();
    Q_UNUSED(cleared);
    Q_EMIT loginChanged();
    doSignIn(*cli, *m_loginCancel);
}

// Only requests the stop. m_loginCancel stays set until doSignIn has reported the outcome and
// refreshed the status.
void BrainSettingsTabModel::cancelSignIn()
{
    if (m_loginCancel)
        m_loginCancel->cancel();
}

// Runs the tool's sign-in, shows its result, probes the provider again and only then allows
// another sign-in. The token is passed by value so that it can still be read after the wait.
QCoro::Task<> BrainSettingsTabModel::doSignIn(BrainCLI cli, CancellationToken cancel)
{
    QPointer<BrainSettingsTabModel> self(this);
    // A local reference keeps the setup alive during the sign-in, even if the tab and its
    // dependencies are destroyed.
    const std::shared_ptr<const BrainCLISetup> setup = m_deps.cliSetup;
    BrainCLIResult result = co_await setup->runLogin(cli, cancel);
    if (!self)
        co_return;
    // A cancellation overrides whatever the tool reported, so the user reads that it was cancelled
    // rather than a failure text from the stopped tool.
    if (cancel.isCancelled())
        result = BrainCLIResult{false, tr("Sign-in cancelled.")};
    m_loginResult = result;
    Q_EMIT loginChanged();
    // Passing true keeps the result just set; a normal probe would erase it before the user could
    // read it.
    co_await doProbe(true);
    if (!self)
        co_return;
    // Released after the probe, not before it, so no new sign-in can begin while the status is
    // still being refreshed.
    m_loginCancel.reset();
    Q_EMIT loginChanged();
}

// Starts the connection test, or first asks for consent if the destination still needs it. In that
// case no test begins here; allowTestConsent continues and cancelTestConsent drops the request.
void BrainSettingsTabModel::testConnection()
{
    ReadinessModel *readiness = m_deps.readinessModel;
    // An assistant activity already in progress rules out a second test.
    if (!readiness || readiness->assistantActivity())
        return;
    if (const std::optional<AssistantDestination> pending = readiness->assistantConsentPending()) {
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
    // Copied out because the reset on the next line destroys the stored destination. Clearing it
    // before granting also makes a second confirmation return early.
    const AssistantDestination destination = *m_testConsent;
    m_testConsent.reset();
    Q_EMIT testConsentChanged();
    // The test runs only if the settings accepted the grant; a refused grant ends here with the
    // question closed.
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
    // The thumbnail provider goes into the scope text as well, next to the provider the question
    // is about.
    const QString thumbnailProvider = m_deps.settings->assistant()->imageGenDestination().provider;
    return AssistantConsentScope::text(m_testConsent->provider, thumbnailProvider, label) + u'\n' +
           AssistantConsentScope::testQuestionNote(label);
}

// Closes the question without granting anything; the next test asks again as long as consent is
// pending.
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
    QPointer<ReadinessModel> readiness = m_deps.readinessModel;
    // After the wait no member of the tab is used, so the tab may close while the test is running.
    if (readiness)
        co_await readiness->verifyAssistant();
}

} // namespace lumvarde
