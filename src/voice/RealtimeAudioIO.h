#pragma once

#include "support/KindedError.h"

#include <QByteArray>

#include <QCoroTask>

#include <exception>
#include <functional>

namespace lumvarde::voice {

enum class RealtimeAudioErrorKind { permissionDenied, unavailable, engineStart, convert };
LUMVARDE_TEXT_TABLE(RealtimeAudioErrorKind, {RealtimeAudioErrorKind::permissionDenied, "permissionDenied"},
                    {RealtimeAudioErrorKind::unavailable, "unavailable"},
                    {RealtimeAudioErrorKind::engineStart, "engineStart"},
                    {RealtimeAudioErrorKind::convert, "convert"})

// Why the audio of a voice session could not start. The voice session turns the first two kinds
// into its `unavailable` phase and words the others.
using RealtimeAudioError = support::KindedError<RealtimeAudioErrorKind>;

// The audio seam of a voice session: the microphone in and the spoken replies out, both 16-bit
// signed little-endian PCM, 24 kHz, mono. Called on the GUI thread, except the capture callback.
class RealtimeAudioIO
{
public:
    // Receives one chunk of whole 2-byte frames; called on the capture thread, never on the GUI
    // thread, so it must be safe from any thread.
    using ChunkSink = std::function<void(QByteArray pcm16)>;

    virtual ~RealtimeAudioIO() = default;

    // Starts capture and playback; throws RealtimeAudioError.
    [[nodiscard]] virtual QCoro::Task<> start(ChunkSink onPCM16) = 0;
    // Ends capture and playback. Harmless when nothing runs.
    virtual void stop() = 0;
    // Queues reply audio on the player; ignored while playback is not set up.
    virtual void enqueuePlayback(const QByteArray &pcm16) = 0;
    // Stops the reply at once and drops every queued reply buffer.
    virtual void interruptPlayback() = 0;
    // Whether the microphone runs with echo cancellation since the last start.
    [[nodiscard]] virtual bool echoCancellationActive() const = 0;
};

} // namespace lumvarde::voice
