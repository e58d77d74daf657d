/*
 * Keeps the export's results and emits a change signal as a step replaces one, so views re-read
 * only what moved.
 */
#include "export/ExportOutcome.h"

namespace lumvarde {

void ExportOutcome::setState(State state)
{
    if (support::assignIfChanged(m_state, std::move(state)))
        Q_EMIT stateChanged();
}

QString ExportOutcome::failureReason() const
{
    if (m_state.kind() != StateKind::Failed || !m_state.error())
        return {};
    return m_state.error()->reason();
}

void ExportOutcome::clearWarnings()
{
    if (m_warnings.isEmpty())
        return;
    m_warnings.clear();
    Q_EMIT warningsChanged();
}

void ExportOutcome::appendWarning(const QString &warning)
{
    m_warnings.append(warning);
    Q_EMIT warningsChanged();
}

void ExportOutcome::setBroll(const std::optional<QString> &summary, bool hasDrops)
{
    // Stored before the summary, because the summary's signal is what makes listeners read both,
    // and they must find the flag belonging to the new text.
    m_brollHasDrops = hasDrops;
    support::storeAndNotify(this, m_brollSummary, summary, &ExportOutcome::brollSummaryChanged);
}

} // namespace lumvarde

#include "moc_ExportOutcome.cpp"
