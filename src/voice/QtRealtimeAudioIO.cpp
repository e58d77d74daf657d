/*
 * Carries a voice session's sound both ways: start() opens the default input, has its bytes
 * converted on the capture thread and passed to the sink, then opens the player that
 * enqueuePlayback() feeds. Opening the input suspends start(), so m_generation and m_alive tell it
 * afterwards whether stop(), another start() or destruction came in between. CaptureState is what
 * the capture callback works on, and its mutex guards the converter, the sink and the leftover
 * byte. stop() ends the input first, then clears that state, then drops the player.
 */
#include "voice/QtRealtimeAudioIO.h"

#include "support/Log.h"
#include "voice/RealtimeEvents.h"

#include <QLoggingCategory>

namespace lumvarde::voice {

namespace {

// Only the wish passed to inputFormat(): the device is opened with the format that comes back, and
// the converter bridges the difference.
constexpr AudioStreamFormat kCaptureTarget{QtRealtimeAudioIO::kRate, 1, AudioStreamFormat::Sample::int16};
constexpr AudioStreamFormat kPlayerFormat{QtRealtimeAudioIO::kRate, 1, AudioStreamFormat::Sample::float32};

} // namespace

QtRealtimeAudioIO::QtRealtimeAudioIO(std::shared_ptr<AudioDevices> devices) : m_devices(std::move(devices)) {}

QtRealtimeAudioIO::~QtRealtimeAudioIO()
{
    *m_alive = false;
    stop();
}

QCoro::Task<> QtRealtimeAudioIO::start(ChunkSink onPCM16)
{
    if (m_input || m_output) {
        qCCritical(Log::engine())
            << "Realtime audio: start() on a live capture bracket — releasing the previous one first";
        stop();
    }
    const quint64 generation = ++m_generation;
    // A copy of the shared flag outlives this object, so after the await *alive has to be tested
    // before m_generation or any other member is read.
    const auto alive = m_alive;

    const std::optional<AudioStreamFormat> format = m_devices->inputFormat(kCaptureTarget);
    if (!format || format->sampleRate <= 0 || format->channels <= 0)
        throw RealtimeAudioError(RealtimeAudioError::Kind::unavailable);

    // The sound server offers no switch for voice processing; it is on when the user routes the
    // default source through the echo-cancel module.
    m_aecActive = m_devices->inputCancelsEcho();
    if (!m_aecActive)
        qCCritical(Log::engine())
            << "Realtime audio: voice processing (AEC) unavailable, continuing without it:"
            << "the default input is not an echo-cancel source";

    // A fresh state per start: a stream that opens late feeds the state stop() already cleared.
    m_capture = std::make_shared<CaptureState>();
    const auto capture = m_capture;
    {
        QMutexLocker lock(&capture->mutex);
        capture->converter.emplace(*format, kRate);
        capture->sink = std::move(onPCM16);
        capture->carry.clear();
    }
    AudioDevices::DataSink onData = [capture](const QByteArray &bytes) { capture->onCaptured(bytes); };
    std::unique_ptr<AudioInputStream> input;
    try {
        auto opening = m_devices->openInput(*format, std::move(onData));
        input = co_await std::move(opening);
    } catch (const RealtimeAudioError &) {
        if (*alive && generation == m_generation)
            capture->clear();
        throw;
    }
    if (!*alive || generation != m_generation) {
        // stop() or another start came while the device opened: this stream is nobody's.
        input->stop();
        throw RealtimeAudioError(RealtimeAudioError::Kind::engineStart);
    }
    // Stored before playback starts, so that stop() in the handler below also ends the microphone
    // when the player cannot open.
    m_input = std::move(input);

    try {
        startPlayback();
    } catch (const RealtimeAudioError &) {
        stop();
        throw;
    }
}

void QtRealtimeAudioIO::CaptureState::onCaptured(const QByteArray &bytes)
{
    // The lock is held through the sink call as well, so the sink must not call back into stop(),
    // whose clear() takes the same non-recursive mutex.
    QMutexLocker lock(&mutex);
    if (!converter || !sink)
        return;
    const QByteArray converted = converter->convert(bytes);
    if (converted.isEmpty())
        return;
    auto aligned = RealtimeAudioFraming::align(carry, converted);
    carry = aligned.carry;
    if (!aligned.emit.isEmpty())
        sink(std::move(aligned.emit));
}

void QtRealtimeAudioIO::CaptureState::clear()
{
    QMutexLocker lock(&mutex);
    converter.reset();
    sink = nullptr;
    carry.clear();
}

void QtRealtimeAudioIO::startPlayback()
{
    auto output = m_devices->openOutput(kPlayerFormat);
    output->play();
    m_output = std::move(output);
    m_playbackCarry.clear();
}

void QtRealtimeAudioIO::stop()
{
    ++m_generation;
    // The capture mutex must not be held here: stopping waits for a running callback, and that
    // callback needs the mutex to finish.
    if (m_input) {
        // Returns only once no capture callback runs any more.
        m_input->stop();
        m_input.reset();
    }
    m_capture->clear();
    if (m_output) {
        m_output->stopAndReset();
        m_output.reset();
    }
    m_playbackCarry.clear();
}

void QtRealtimeAudioIO::enqueuePlayback(const QByteArray &pcm16)
{
    if (!m_output)
        return;
    auto aligned = RealtimeAudioFraming::align(m_playbackCarry, pcm16);
    m_playbackCarry = aligned.carry;
    if (aligned.emit.isEmpty())
        return;
    // interruptPlayback() stops the player but keeps it, so the first reply chunk after an
    // interruption has to start it again.
    if (!m_output->isPlaying())
        m_output->play();
    m_output->write(floatBuffer(aligned.emit));
}

void QtRealtimeAudioIO::interruptPlayback()
{
    if (m_output)
        m_output->stopAndReset();
}

} // namespace lumvarde::voice
