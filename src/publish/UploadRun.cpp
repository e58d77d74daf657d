#include "publish/UploadRun.h"

#include "publish/PublishStepState.h"
#include "support/Property.h"

namespace lumvarde::publish {

namespace {

template <typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

UploadRun::Outcome UploadRun::Outcome::done(QUrl watchURL)
{
    Outcome outcome(Kind::Done);
    outcome.m_watchURL = std::move(watchURL);
    return outcome;
}

UploadRun::Outcome UploadRun::Outcome::failed(execution::EngineError error)
{
    Outcome outcome(Kind::Failed);
    outcome.m_error = std::move(error);
    return outcome;
}

void UploadRun::settle(const Outcome &outcome)
{
    if (!replaceOutcome(m_outcome, outcome))
        return;
    Q_EMIT outcomeChanged();
    followStep(*this, outcome.kind(), outcome.error(), {Kind::Done}, {Kind::Idle, Kind::NotApproved});
}

void UploadRun::setProgress(std::optional<qint64> uploaded, std::optional<qint64> total, double elapsed)
{
    if (m_uploadedBytes == uploaded && m_totalBytes == total && m_elapsed == elapsed)
        return;
    m_uploadedBytes = uploaded;
    m_totalBytes = total;
    m_elapsed = elapsed;
    Q_EMIT progressChanged();
}

void UploadRun::setVideo(const Video &video)
{
    if (support::assignIfChanged(m_video, video))
        Q_EMIT videoChanged();
}

QVariant UploadRun::uploadedBytesValue() const
{
    return optionalValue(m_uploadedBytes);
}

QVariant UploadRun::totalBytesValue() const
{
    return optionalValue(m_totalBytes);
}

QVariant UploadRun::publishAtValue() const
{
    return optionalValue(m_video.publishAt);
}

QVariant UploadRun::uploadedAtValue() const
{
    return optionalValue(m_video.uploadedAt);
}

} // namespace lumvarde::publish
