#pragma once

#include "voice/AudioConversion.h"
#include "voice/AudioDevices.h"
#include "voice/RealtimeAudioIO.h"

#include <QMutex>

#include <memory>
#include <optional>

namespace lumvarde::voice {

// Voice mode's microphone and speaker on the sound server: captures the default input, converts
// it to 24 kHz mono 16-bit chunks on the capture thread, and plays the replies through a
// push-mode player of its own.
class QtRealtimeAudioIO final : public RealtimeAudioIO
{
public:
    static constexpr int kRate = 24000;

    explicit QtRealtimeAudioIO(std::shared_ptr<AudioDevices> devices = systemAudioDevices());
    ~QtRealtimeAudioIO() override;

    QCoro::Task<> start(ChunkSink onPCM16) override;
    void stop() override;
    void enqueuePlayback(const QByteArray &pcm16) override;
    void interruptPlayback() override;
    [[nodiscard]] bool echoCancellationActive() const override { return m_aecActive; }

private:
    void startPlayback();

    std::shared_ptr<AudioDevices> m_devices;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_generation = 0; // moves on with every start and stop, so a late open is let go

    std::unique_ptr<AudioInputStream> m_input;
    // What the capture thread reads, shared with it so a stream that opens after this object is
    // gone finds nothing to feed; stop() clears it under the lock after the input has ended.
    struct CaptureState
    {
        QMutex mutex;
        std::optional<CaptureConverter> converter;
        ChunkSink sink;
        QByteArray carry;

        void onCaptured(const QByteArray &bytes);
        void clear();
    };
    std::shared_ptr<CaptureState> m_capture = std::make_shared<CaptureState>();
    bool m_aecActive = true;

    std::unique_ptr<AudioOutputStream> m_output;
    QByteArray m_playbackCarry;
};

} // namespace lumvarde::voice
