/*
 * Asks the chosen provider whether it is ready, keeps the newest verdict and derives from it the
 * tone, texts and sign-in guidance the tab shows. Probes and adopted verdicts share one run, so
 * starting either makes the guard of an earlier probe stale. A sign-in waits for the tool, stores
 * its result and then probes again, keeping that result. The cancellation token doubles as the
 * busy mark for that whole stretch. State is changed before its signal goes out, so handlers read
 * the new values.
 */
#include "settings/BrainStatusModel.h"

#include "assistant/BrainCLISetup.h"
#include "execution/Run.h"
#include "support/Detach.h"

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

BrainStatusModel::BrainStatusModel(BackEnd backEnd, std::shared_ptr<const assistant::BrainCLISetup> cliSetup,
                                   QObject *parent)
    : QObject(parent), m_backEnd(std::move(backEnd)), m_cliSetup(std::move(cliSetup)),
      m_readiness(assistant::BrainReadiness::unknown()), m_probe(new execution::Run(this))
{
}

BrainStatusModel::~BrainStatusModel()
{
    // A sign-in still running belongs to the tab: its tool goes with it.
    if (m_loginCancel)
        m_loginCancel->cancel();
}

bool BrainStatusModel::isProbing() const
{
    return m_probe->isRunning();
}

void BrainStatusModel::probe(bool keepLoginResult)
{
    support::detach(doProbe(keepLoginResult));
}

void BrainStatusModel::checkStatus()
{
    if (isProbing())
        return;
    probe();
}

void BrainStatusModel::adopt(const assistant::BrainReadiness &verdict)
{
    // Starting a generation makes a waiting probe fail its still() check, so it cannot overwrite
    // this verdict later. Ending it before the signal lets handlers see isProbing() as false.
    const execution::RunGuard guard = m_probe->begin();
    m_readiness = verdict;
    guard.succeed();
    Q_EMIT readinessChanged();
}

QCoro::Task<> BrainStatusModel::doProbe(bool keepLoginResult)
{
    // Read before begin(), after which the run would count as running in either case.
    const bool wasProbing = isProbing();
    const execution::RunGuard guard = m_probe->begin();
    const bool loginCleared = !keepLoginResult && m_loginResult;
    if (loginCleared)
        m_loginResult.reset();
    // When this probe replaces a running one, isProbing() was true already and nothing shown has
    // changed.
    if (!wasProbing)
        Q_EMIT readinessChanged();
    if (loginCleared)
        Q_EMIT loginChanged();

    // The local pointer keeps this provider alive across the await, even if another one is chosen
    // meanwhile.
    const std::shared_ptr<const assistant::BrainProvider> backEnd = m_backEnd ? m_backEnd() : nullptr;
    assistant::BrainReadiness verdict = assistant::BrainReadiness::unknown();
    if (backEnd)
        verdict = co_await backEnd->readiness();
    // A stale guard means a newer probe or an adopted verdict has taken over; neither the verdict
    // nor probeFinished() may come from here then.
    if (!guard.still())
        co_return;
    m_readiness = verdict;
    guard.succeed();
    Q_EMIT readinessChanged();
    Q_EMIT probeFinished();
}

BrainStatusModel::Tone BrainStatusModel::readinessTone() const
{
    // There is no default label, so compilers can warn when a kind is added; until it is listed,
    // it shows as Attention.
    switch (m_readiness.kind()) {
    case assistant::BrainReadiness::Kind::ready:
        return Tone::Ready;
    case assistant::BrainReadiness::Kind::unknown:
        return Tone::Unknown;
    case assistant::BrainReadiness::Kind::needsLogin:
    case assistant::BrainReadiness::Kind::needsInstall:
    case assistant::BrainReadiness::Kind::needsKey:
    case assistant::BrainReadiness::Kind::unreachable:
        break;
    }
    return Tone::Attention;
}

QString BrainStatusModel::loginGuidanceTool() const
{
    if (m_readiness.kind() != assistant::BrainReadiness::Kind::needsLogin)
        return {};
    // A tool name outside the known CLIs is reported as empty, which also leaves the sign-in
    // button without a title.
    return assistant::BrainCLIs::fromRawValue(m_readiness.tool()) ? m_readiness.tool() : QString();
}

BrainStatusModel::LoginGuidance BrainStatusModel::loginGuidance() const
{
    const auto cli = assistant::BrainCLIs::fromRawValue(loginGuidanceTool());
    if (!cli)
        return LoginGuidance::None;
    return *cli == assistant::BrainCLI::gemini ? LoginGuidance::Terminal : LoginGuidance::Command;
}

QString BrainStatusModel::loginCommandText() const
{
    const auto cli = assistant::BrainCLIs::fromRawValue(loginGuidanceTool());
    if (!cli || *cli == assistant::BrainCLI::gemini)
        return {};
    return tr("Command: %1").arg(assistant::BrainCLISetup::displayLoginCommand(*cli));
}

QString BrainStatusModel::signInButtonTitle() const
{
    if (loginGuidanceTool().isEmpty())
        return {};
    // The provider's own label wins; the general "Sign in to" text is the fallback.
    return m_readiness.actionLabel().value_or(
        tr("Sign in to %1").arg(assistant::BrainCLIs::displayName(m_readiness.tool())));
}

QString BrainStatusModel::installHint() const
{
    if (m_readiness.kind() != assistant::BrainReadiness::Kind::needsInstall)
        return {};
    return tr("%1 CLI not found: install it in the “CLI installation” section below.")
        .arg(m_readiness.tool());
}

QString BrainStatusModel::loginResultText() const
{
    if (!m_loginResult)
        return {};
    if (m_loginResult->ok)
        return tr("Sign-in successful: updating status.");
    return tr("Sign-in failed: %1").arg(m_loginResult->detail);
}

void BrainStatusModel::signIn(const QString &tool)
{
    const auto cli = assistant::BrainCLIs::fromRawValue(tool);
    // Gemini CLI signs in on its first run in a terminal; there is nothing to start here.
    if (!cli || *cli == assistant::BrainCLI::gemini || m_loginCancel)
        return;
    // Set before the coroutine starts, so a second call is refused from here until doSignIn()
    // resets it.
    m_loginCancel = support::CancellationToken();
    m_loginResult.reset();
    Q_EMIT loginChanged();
    support::detach(doSignIn(*cli, *m_loginCancel));
}

void BrainStatusModel::cancelSignIn()
{
    // This only asks the tool to stop. The token stays set until doSignIn() has finished its
    // closing probe, so a new sign-in is still refused meanwhile.
    if (m_loginCancel)
        m_loginCancel->cancel();
}

QCoro::Task<> BrainStatusModel::doSignIn(assistant::BrainCLI cli, support::CancellationToken cancel)
{
    // The model can go away during either await, so still() is asked before members are touched
    // again.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const std::shared_ptr<const assistant::BrainCLISetup> setup = m_cliSetup;
    assistant::BrainCLIResult result = co_await setup->runLogin(cli, cancel);
    if (!alive.still())
        co_return;
    // A cancellation replaces whatever the tool returned, even a success that arrived at the same
    // moment.
    if (cancel.isCancelled())
        result = assistant::BrainCLIResult{false, tr("Sign-in cancelled.")};
    m_loginResult = result;
    Q_EMIT loginChanged();
    // Passing true keeps the result stored just above; a plain probe would clear it before the
    // user could read it.
    co_await doProbe(true);
    if (!alive.still())
        co_return;
    // Reset only after the probe, so isLoggingIn() stays true until the status has been asked
    // again.
    m_loginCancel.reset();
    Q_EMIT loginChanged();
}

} // namespace lumvarde::settings

#include "moc_BrainStatusModel.cpp"
