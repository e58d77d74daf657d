/*
 * Runs the install or verify action of one command-line tool as a coroutine and combines its
 * result with the latest environment check into what the row shows. Both actions go through
 * start(), which replaces the run in flight, and run(), which publishes the result if its guard
 * still holds. Changes reach QML through the one changed() signal.
 */
#include "settings/BrainCLIRowModel.h"

#include "execution/Run.h"
#include "support/Detach.h"
#include "support/Property.h"

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

BrainCLIRowModel::BrainCLIRowModel(assistant::BrainCLI cli,
                                   std::shared_ptr<const assistant::BrainCLISetup> setup, QObject *parent)
    : QObject(parent), m_cli(cli), m_setup(std::move(setup))
{
}

BrainCLIRowModel::~BrainCLIRowModel()
{
    // m_run is a child object, deleted later by the QObject base destructor, so it can still be
    // used here.
    m_run->cancel();
}

void BrainCLIRowModel::setCheck(std::optional<execution::PreflightCheck> check)
{
    if (support::assignIfChanged(m_check, std::move(check)))
        Q_EMIT changed();
}

QString BrainCLIRowModel::displayName() const
{
    return assistant::BrainCLIs::pick(m_cli, u"Claude CLI"_s, u"Codex CLI"_s, u"Gemini CLI"_s);
}

bool BrainCLIRowModel::isInstalled() const
{
    // A success just reported counts at once, even if the stored check is older and says
    // otherwise. While an action runs, or after a failed one, the check decides.
    if (m_lastResult && m_phase == Phase::Idle && m_lastResult->ok)
        return true;
    return m_check && m_check->ok;
}

QString BrainCLIRowModel::statusText() const
{
    if (m_check)
        return m_check->userFacingSummary();
    return tr("Optional: not checked yet", "Brain CLI row status");
}

QString BrainCLIRowModel::checkDetail() const
{
    return m_check && isInstalled() ? m_check->detail : QString();
}

QString BrainCLIRowModel::accessibilityLabel() const
{
    return displayName() + u", "_s + statusText();
}

void BrainCLIRowModel::cancel()
{
    m_run->cancel();
}

void BrainCLIRowModel::runInstall()
{
    start(Phase::Installing);
}

void BrainCLIRowModel::runVerify()
{
    start(Phase::Verifying);
}

void BrainCLIRowModel::start(Phase phase)
{
    // The old run is cancelled before begin() hands out the guard of the new one, and the phase is
    // set before the coroutine starts, so listeners see the action as running first.
    m_run->cancel();
    execution::RunGuard guard = m_run->begin();
    m_phase = phase;
    Q_EMIT changed();
    support::detach(run(phase, std::move(guard)));
}

QCoro::Task<> BrainCLIRowModel::run(Phase phase, execution::RunGuard guard)
{
    // Everything the awaited call needs is copied into the coroutine, because the row may be
    // destroyed while it is suspended.
    const support::CancellationToken cancel = guard.token();
    const std::shared_ptr<const assistant::BrainCLISetup> setup = m_setup;
    const assistant::BrainCLI cli = m_cli;
    assistant::BrainCLIResult result;
    if (phase == Phase::Installing)
        result = co_await setup->runInstall(cli, cancel);
    else
        result = co_await setup->verify(cli, cancel);
    // Must come before any member is touched: after a cancel the row may be gone or busy with a
    // newer action.
    if (!guard.still())
        co_return;
    guard.succeed();
    m_lastResult = std::move(result);
    m_phase = Phase::Idle;
    Q_EMIT changed();
}

} // namespace lumvarde::settings

#include "moc_BrainCLIRowModel.cpp"
