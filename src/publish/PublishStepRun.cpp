#include "publish/PublishStepRun.h"

namespace lumvarde::publish {

void PublishStepRun::settle(const Outcome &outcome)
{
    if (m_outcome == outcome)
        return;
    m_outcome = outcome;
    Q_EMIT outcomeChanged();
    switch (outcome.kind()) {
    case Kind::Done:
        if (isRunning())
            succeed();
        break;
    case Kind::Failed:
        fail(outcome.error() ? outcome.error()->description() : QString());
        break;
    case Kind::Idle:
        // The step let go of its run without an outcome (a refusal, a cancellation).
        if (isRunning())
            reset();
        break;
    case Kind::Running:
        break;
    }
}

} // namespace lumvarde::publish
