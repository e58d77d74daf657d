#pragma once

#include <QByteArray>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::voice {

// What a device stream carries: interleaved frames of one sample type.
struct AudioStreamFormat
{
    enum class Sample { uint8, int16, int32, float32 };

    int sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::int16;

    [[nodiscard]] int bytesPerSample() const;
    [[nodiscard]] int bytesPerFrame() const { return bytesPerSample() * channels; }
    friend bool operator==(const AudioStreamFormat &, const AudioStreamFormat &) = default;
};

// A running microphone stream; destroying it (or `stop()`) ends it, and no data arrives after
// `stop()` returns.
class AudioInputStream
{
public:
    virtual ~AudioInputStream() = default;
    virtual void stop() = 0;
};

// A push-mode player living on the GUI thread.
class AudioOutputStream
{
public:
    virtual ~AudioOutputStream() = default;
    // Begins (or resumes after `stopAndReset()`) taking written data.
    virtual void play() = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    // Queues interleaved frames in the format the stream was opened with, played in order.
    virtual void write(const QByteArray &frames) = 0;
    // Silences at once and drops everything queued.
    virtual void stopAndReset() = 0;
};

// The sound server as the voice and dictation code sees it; tests replace it with a fake device.
class AudioDevices
{
public:
    using DataSink = std::function<void(const QByteArray &)>;

    virtual ~AudioDevices() = default;

    // The format the default input will deliver when asked for `wanted`, or none without an input.
    [[nodiscard]] virtual std::optional<AudioStreamFormat>
    inputFormat(const AudioStreamFormat &wanted) const = 0;
    // Whether the default input is the echo-cancelling source of the sound server.
    [[nodiscard]] virtual bool inputCancelsEcho() const = 0;
    // Starts the default input in `format`; `onData` runs on a capture thread of its own.
    // Throws RealtimeAudioError.
    [[nodiscard]] virtual QCoro::Task<std::unique_ptr<AudioInputStream>> openInput(AudioStreamFormat format,
                                                                                   DataSink onData) = 0;
    // Opens the default output in `format`, not yet playing. Throws RealtimeAudioError.
    [[nodiscard]] virtual std::unique_ptr<AudioOutputStream> openOutput(const AudioStreamFormat &format) = 0;
};

// The sound server through Qt Multimedia (PipeWire or PulseAudio behind it).
[[nodiscard]] std::shared_ptr<AudioDevices> systemAudioDevices();

} // namespace lumvarde::voice
