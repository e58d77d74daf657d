#include "publish/PublishStepRun.h"

namespace lumvarde::publish {

void PublishStepRun::settle(const Outcome &outcome)
{
    if (!assignIfChanged(m_outcome, outcome))
        return;
    Q_EMIT outcomeChanged();
    followStep(*this, outcome.kind(), outcome.error(), {Kind::Done}, {Kind::Idle});
}

} // namespace lumvarde::publish
