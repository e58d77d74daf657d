#include "publish/ThumbnailRun.h"

namespace lumvarde::publish {

void ThumbnailRun::settle(const Outcome &outcome)
{
    if (m_outcome == outcome)
        return;
    m_outcome = outcome;
    Q_EMIT outcomeChanged();
    switch (outcome.kind()) {
    case Kind::Ready:
    case Kind::Skipped:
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

void ThumbnailRun::setQuality(thumbnails::ThumbnailQuality quality)
{
    if (m_quality == quality)
        return;
    m_quality = quality;
    Q_EMIT qualityChanged();
}

void ThumbnailRun::setConsentNeeded(const std::optional<assistant::AssistantDestination> &destination)
{
    if (m_consentNeeded == destination)
        return;
    m_consentNeeded = destination;
    Q_EMIT consentNeededChanged();
}

} // namespace lumvarde::publish
