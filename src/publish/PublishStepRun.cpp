/*
 * Records a publish step's outcome and moves the run's own state along with it; an unchanged
 * outcome does nothing.
 */
#include "publish/PublishStepRun.h"

#include "support/Property.h"

namespace lumvarde::publish {

void PublishStepRun::settle(const Outcome &outcome)
{
    if (!support::assignIfChanged(m_outcome, outcome))
        return;
    // Listeners are told before followStep runs, so they may still find the run in its earlier
    // state.
    Q_EMIT outcomeChanged();
    followStep(*this, outcome.kind(), outcome.error(), {Kind::Done}, {Kind::Idle});
}

execution::FailureCard PublishStepRun::failureNote(execution::EngineFailureContext context) const
{
    if (kind() != Kind::Failed || !m_outcome.error())
        return {};
    return execution::FailureCard(m_outcome.error()->presentation(context, true));
}

} // namespace lumvarde::publish

#include "moc_PublishStepRun.cpp"
