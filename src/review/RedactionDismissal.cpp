/*
 * Runs the dismissal as a small state machine: `begin` freezes what is shown, `cancel` drops the
 * question, and `acknowledge` carries it out over two awaited ledger steps. Warnings are cleared
 * elsewhere only after the ledger has confirmed.
 */
#include "review/RedactionDismissal.h"

#include "autocut/AutoCutCoordinator.h"
#include "execution/Run.h"
#include "project/RedactionWarningLedger.h"
#include "review/ReviewNotices.h"
#include "ui/WarningsSection.h"

namespace lumvarde::review {

RedactionDismissal::RedactionDismissal(project::RedactionWarningLedger *ledger, ReviewNotices *notices,
                                       QObject *parent)
    : QObject(parent), m_ledger(ledger), m_notices(notices)
{
}

void RedactionDismissal::begin()
{
    m_shown = execution::EngineNotice::merged({m_ledger->notices(), m_notices->heldStickyNotices()});
    m_shownTexts = ui::WarningsSection::merged(
        {project::RedactionWarningLedger::texts(m_ledger->notices(), m_ledger->fileIsUnusable()),
         m_notices->heldEngineWarnings()});
    m_shownUnusable = m_ledger->fileIsUnusable();
    m_confirms = true;
    Q_EMIT changed();
}

void RedactionDismissal::cancel()
{
    if (!m_confirms)
        return;
    m_confirms = false;
    Q_EMIT changed();
}

void RedactionDismissal::closeFailure()
{
    if (!m_failed)
        return;
    m_failed = false;
    Q_EMIT changed();
}

QCoro::Task<> RedactionDismissal::acknowledge()
{
    // The dismissal or the ledger may be destroyed while the coroutine is suspended, so both are
    // tested after the first wait before anything else is touched.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QPointer<project::RedactionWarningLedger> ledger = m_ledger;
    m_confirms = false;
    Q_EMIT changed();
    // Local copies keep the confirmed snapshot fixed, since another `begin()` during a wait would
    // overwrite the members.
    const QList<execution::EngineNotice> shown = m_shown;
    const bool sawUnusable = m_shownUnusable;
    const QStringList shownTexts = m_shownTexts;

    // Held notices go into the ledger before the acknowledgement, which then covers only those in
    // the snapshot.
    QCoro::Task<> recording = ledger->record(m_notices->heldStickyNotices());
    co_await std::move(recording);
    if (!alive.still() || !ledger)
        co_return;
    QCoro::Task<bool> acknowledging = ledger->acknowledge(shown, sawUnusable);
    const bool acknowledged = co_await std::move(acknowledging);
    if (!alive.still())
        co_return;
    // A failure returns here, so the warnings stay held.
    if (!acknowledged) {
        m_failed = true;
        Q_EMIT changed();
        co_return;
    }
    m_notices->clearWarnings();
    if (autocut::AutoCutCoordinator *coordinator = m_notices->coordinator())
        coordinator->acknowledgeEngineWarnings(shownTexts);
}

} // namespace lumvarde::review

#include "moc_RedactionDismissal.cpp"
