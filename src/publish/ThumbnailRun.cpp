/*
 * Changes the run's outcome, quality and awaited consent, and signals only on a real change, so
 * setting the same value twice stays silent.
 */
#include "publish/ThumbnailRun.h"

namespace lumvarde::publish {

void ThumbnailRun::settle(const Outcome &outcome)
{
    // An unchanged outcome returns before followStep as well, so repeating one does not pass it on
    // again.
    if (!support::assignIfChanged(m_outcome, outcome))
        return;
    Q_EMIT outcomeChanged();
    followStep(*this, outcome.kind(), outcome.error(), {Kind::Ready, Kind::Skipped}, {Kind::Idle});
}

void ThumbnailRun::setQuality(thumbnails::ThumbnailQuality quality)
{
    if (support::assignIfChanged(m_quality, quality))
        Q_EMIT qualityChanged();
}

void ThumbnailRun::setConsentNeeded(const std::optional<assistant::AssistantDestination> &destination)
{
    if (support::assignIfChanged(m_consentNeeded, destination))
        Q_EMIT consentNeededChanged();
}

} // namespace lumvarde::publish

#include "moc_ThumbnailRun.cpp"
