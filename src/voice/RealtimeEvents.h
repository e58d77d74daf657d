#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace lumvarde::voice {

// The wire format of the realtime voice service: one JSON object per WebSocket message, named by
// its string member "type". Audio in both directions is 16-bit signed little-endian PCM, 24 kHz,
// mono, carried as standard Base64 text.
namespace RealtimeEvents {

// The "session.update" event that configures a session: audio and text replies in `voice`,
// turn-taking left to the service's voice activity detection, input transcribed.
[[nodiscard]] QByteArray sessionUpdatePayload(const QString &instructions, const QString &voice);
// The "input_audio_buffer.append" event for one chunk of whole 2-byte frames.
[[nodiscard]] QByteArray inputAudioAppendPayload(const QByteArray &pcm16);
// The project-free instructions of a session without the project's context, in the interface's
// language. German, as every prompt of the application is.
[[nodiscard]] QString personaInstructions();
// Standard Base64 ("=" padding, nothing skipped): none for any other text.
[[nodiscard]] std::optional<QByteArray> strictBase64(const QByteArray &text);

} // namespace RealtimeEvents

// A message from the service that is not a JSON object with a string "type".
class RealtimeEventDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One event the service sent, as the voice session acts on it.
struct RealtimeServerEvent
{
    enum class Kind {
        audioDelta,               // bytes: PCM16 of the spoken reply
        assistantTranscriptDelta, // text: a piece of the reply's text
        assistantTranscriptDone,  // text: the whole reply's text
        userTranscriptCompleted,  // text: what the user said
        error,                    // code, message
        unknown,                  // text: the event type, or "undecodable"
        sessionCreated,
        speechStarted,
        speechStopped,
        audioDone,
        responseDone,
    };

    Kind kind = Kind::unknown;
    QByteArray audio;
    QString text;
    QString code;

    [[nodiscard]] static RealtimeServerEvent of(Kind kind, QString text = {})
    {
        RealtimeServerEvent event;
        event.kind = kind;
        event.text = std::move(text);
        return event;
    }
    [[nodiscard]] static RealtimeServerEvent audioDelta(QByteArray pcm16)
    {
        RealtimeServerEvent event;
        event.kind = Kind::audioDelta;
        event.audio = std::move(pcm16);
        return event;
    }
    [[nodiscard]] static RealtimeServerEvent error(QString code, QString message)
    {
        RealtimeServerEvent event = of(Kind::error, std::move(message));
        event.code = std::move(code);
        return event;
    }
    [[nodiscard]] static RealtimeServerEvent unknown(QString type)
    {
        return of(Kind::unknown, std::move(type));
    }

    // Throws RealtimeEventDecodeError for bytes that are not a JSON object with a string "type".
    // A known type whose member is missing, of another type or not valid Base64 gives
    // unknown(type), never an error.
    [[nodiscard]] static RealtimeServerEvent decode(const QByteArray &data);

    friend bool operator==(const RealtimeServerEvent &, const RealtimeServerEvent &) = default;
};

// Keeps 16-bit samples whole when a byte stream is cut into chunks.
namespace RealtimeAudioFraming {

struct Aligned
{
    QByteArray emit;  // an even number of bytes
    QByteArray carry; // 0 or 1 byte, to pass in with the next chunk
};

[[nodiscard]] Aligned align(const QByteArray &carry, const QByteArray &incoming);

} // namespace RealtimeAudioFraming

} // namespace lumvarde::voice
