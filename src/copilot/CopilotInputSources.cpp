/*
 * Adapts the two voice subsystem models to the interfaces the panel uses, forwarding readings and
 * operations. The models are held weakly: once one is deleted, its adapter reads as idle with
 * empty texts, and its operations do nothing. Model signals are merged into the single changed(),
 * so listeners read the values again instead of receiving them. Only the voice start adds a step
 * of its own, the awaited preparation.
 */
#include "copilot/CopilotInputSources.h"
#include "execution/Run.h"

namespace lumvarde::copilot {

DictationModelSource::DictationModelSource(voice::DictationModel *model, QObject *parent)
    : DictationSource(parent), m_model(model)
{
    if (m_model)
        connect(m_model, &voice::DictationModel::phaseChanged, this, &DictationSource::changed);
}

DictationSource::Phase DictationModelSource::phase() const
{
    return m_model ? m_model->phase() : Phase::Idle;
}

QString DictationModelSource::failureMessage() const
{
    return m_model ? m_model->failureText() : QString();
}

QCoro::Task<> DictationModelSource::start()
{
    if (!m_model)
        co_return;
    // The task stays in a local until it has finished. No member is used after the await, so no
    // guard is needed here.
    auto started = m_model->start();
    co_await started;
}

QCoro::Task<std::optional<QString>> DictationModelSource::stopAndTranscribe()
{
    // A missing model gives the same result as a recording without a transcript.
    if (!m_model)
        co_return std::nullopt;
    auto transcribed = m_model->stopAndTranscribe();
    auto text = co_await transcribed;
    co_return text;
}

void DictationModelSource::cancel()
{
    if (m_model)
        m_model->cancel();
}

VoiceBridgeSource::VoiceBridgeSource(voice::VoiceBridgeModel *model, Prepare prepare, QObject *parent)
    : VoiceSource(parent), m_model(model), m_prepare(std::move(prepare))
{
    if (!m_model)
        return;
    // Three separate model signals feed one changed(), since the hint is worded from phase,
    // transcript and echo flag together.
    connect(m_model, &voice::VoiceBridgeModel::phaseChanged, this, &VoiceSource::changed);
    connect(m_model, &voice::VoiceBridgeModel::liveTranscriptChanged, this, &VoiceSource::changed);
    connect(m_model, &voice::VoiceBridgeModel::echoCancellationUnavailableChanged, this,
            &VoiceSource::changed);
}

VoiceSource::Phase VoiceBridgeSource::phase() const
{
    return m_model ? m_model->phase() : Phase::idle;
}

QString VoiceBridgeSource::failureMessage() const
{
    return m_model ? m_model->failureMessage() : QString();
}

QString VoiceBridgeSource::liveTranscript() const
{
    return m_model ? m_model->liveTranscript() : QString();
}

bool VoiceBridgeSource::echoCancellationUnavailable() const
{
    return m_model && m_model->echoCancellationUnavailable();
}

QCoro::Task<> VoiceBridgeSource::start()
{
    // Taken before the first suspension, because this object may be destroyed while the
    // preparation runs.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // An active session ends the call before the preparation, so a second press neither reads
    // again nor restarts it.
    if (!m_model || voice::VoiceBridgeModel::isActive(m_model->phase()))
        co_return;
    if (m_prepare) {
        auto preparing = m_prepare();
        co_await preparing;
        // The guard comes first: m_model is a member and may be read only while this object lives.
        // The model itself may also have been deleted meanwhile.
        if (!alive.still() || !m_model)
            co_return;
    }
    auto started = m_model->start();
    co_await started;
}

void VoiceBridgeSource::stop()
{
    if (m_model)
        m_model->stop();
}

void VoiceBridgeSource::dismissPrompt()
{
    // The model has no way to set its phase from outside; stop() is harmless without a session
    // and leaves it idle, which is all a dismissed question asks.
    if (m_model && (m_model->phase() == Phase::needsKey || m_model->phase() == Phase::needsDisclaimer))
        m_model->stop();
}

} // namespace lumvarde::copilot

#include "moc_CopilotInputSources.cpp"
