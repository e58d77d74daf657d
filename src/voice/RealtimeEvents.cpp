/*
 * Translates between the realtime service's JSON messages and the values the voice session works
 * with. The payload functions build the outgoing events, while RealtimeServerEvent::decode()
 * parses an incoming one, picks a kind by its "type" and checks audio through strictBase64().
 * Bytes without a usable type throw, whereas a known type with a bad member becomes an unknown
 * event, so the caller can carry on. align() is independent of the JSON and keeps samples whole
 * for both audio directions.
 */
#include "voice/RealtimeEvents.h"

#include "assistant/OutputLanguage.h"
#include "support/JsonRead.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace lumvarde::voice {

namespace {

// dump() throws on text that is not UTF-8, so strings pass through here before they enter a JSON
// value.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

namespace RealtimeEvents {

QByteArray sessionUpdatePayload(const QString &instructions, const QString &voice)
{
    // Keys in the order the service documents them; nlohmann::ordered_json keeps it in the text.
    nlohmann::ordered_json session;
    // A braced list of plain strings becomes a JSON array; the lists of name and value pairs below
    // become objects. The doubled braces around "model" are what make that one an object.
    session["modalities"] = {"audio", "text"};
    session["instructions"] = utf8(instructions);
    session["voice"] = utf8(voice);
    session["input_audio_format"] = "pcm16";
    session["output_audio_format"] = "pcm16";
    session["turn_detection"] = {
        {"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 500}};
    session["input_audio_transcription"] = {{"model", "whisper-1"}};
    nlohmann::ordered_json event;
    event["type"] = "session.update";
    event["session"] = std::move(session);
    return QByteArray::fromStdString(event.dump());
}

QByteArray inputAudioAppendPayload(const QByteArray &pcm16)
{
    nlohmann::ordered_json event;
    event["type"] = "input_audio_buffer.append";
    event["audio"] = pcm16.toBase64().toStdString();
    return QByteArray::fromStdString(event.dump());
}

QString personaInstructions()
{
    return u"Du bist der Lumvarde-Copilot. Antworte knapp und auf "_s +
           assistant::OutputLanguage::displayName(assistant::OutputLanguage::resolve(std::nullopt)) + u'.';
}

// Checks length, alphabet and padding itself before decoding. "QQ==" passes with padding 2 and
// gives one byte; "QQ" fails on its length; "A===" fails because only the last two characters
// count as padding and the '=' before them is outside the alphabet. Empty text gives an empty
// array, not none.
std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    // Qt's strict mode still tolerates a missing padding; the service always pads.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const qsizetype padding = text.endsWith("==") ? 2 : (text.endsWith('=') ? 1 : 0);
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text.at(i)))
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace RealtimeEvents

RealtimeServerEvent RealtimeServerEvent::decode(const QByteArray &data)
{
    const json envelope = support::jsonread::parseOrDiscard(data);
    if (envelope.is_discarded() || !envelope.is_object())
        throw RealtimeEventDecodeError("realtime event is not a JSON object");
    const auto type = support::jsonread::stringAt(envelope, "type");
    if (!type)
        throw RealtimeEventDecodeError("realtime event has no string \"type\"");

    const auto delta = support::jsonread::stringAt(envelope, "delta");
    const auto transcript = support::jsonread::stringAt(envelope, "transcript");
    const json *error = nullptr;
    // An "error" member that is not an object leaves the pointer null, and the event then gets an
    // empty code and the general message.
    if (const auto it = envelope.find("error"); it != envelope.end() && it->is_object())
        error = &*it;

    using K = Kind;
    if (*type == u"session.created"_s)
        return of(K::sessionCreated);
    if (*type == u"input_audio_buffer.speech_started"_s)
        return of(K::speechStarted);
    if (*type == u"input_audio_buffer.speech_stopped"_s)
        return of(K::speechStopped);
    // Audio and transcript events are accepted under two type names each, with the same meaning.
    if (*type == u"response.audio.delta"_s || *type == u"response.output_audio.delta"_s) {
        if (!delta)
            return unknown(*type);
        auto pcm = RealtimeEvents::strictBase64(delta->toUtf8());
        if (!pcm)
            return unknown(*type);
        return audioDelta(std::move(*pcm));
    }
    if (*type == u"response.audio.done"_s || *type == u"response.output_audio.done"_s)
        return of(K::audioDone);
    if (*type == u"response.audio_transcript.delta"_s || *type == u"response.output_audio_transcript.delta"_s)
        return delta ? of(K::assistantTranscriptDelta, *delta) : unknown(*type);
    if (*type == u"response.audio_transcript.done"_s || *type == u"response.output_audio_transcript.done"_s) {
        // The full text is preferred, and "delta" stands in only when "transcript" is missing or
        // not a string.
        if (transcript)
            return of(K::assistantTranscriptDone, *transcript);
        return delta ? of(K::assistantTranscriptDone, *delta) : unknown(*type);
    }
    if (*type == u"conversation.item.input_audio_transcription.completed"_s)
        return transcript ? of(K::userTranscriptCompleted, *transcript) : unknown(*type);
    if (*type == u"response.done"_s)
        return of(K::responseDone);
    if (*type == u"error"_s) {
        const auto code = error ? support::jsonread::stringAt(*error, "code") : std::nullopt;
        const auto message = error ? support::jsonread::stringAt(*error, "message") : std::nullopt;
        //: Realtime server error without a message
        return RealtimeServerEvent::error(
            code.value_or(QString()),
            message.value_or(QCoreApplication::translate("RealtimeServerEvent", "Unknown error")));
    }
    return unknown(*type);
}

namespace RealtimeAudioFraming {

// Example: a carry of 1 byte and 4 incoming bytes make 5, so 4 are emitted and 1 is carried. A
// lone first byte emits nothing, which is why callers test emit for emptiness.
Aligned align(const QByteArray &carry, const QByteArray &incoming)
{
    QByteArray combined = carry + incoming;
    const qsizetype whole = combined.size() - combined.size() % 2;
    Aligned result;
    result.emit = combined.left(whole);
    result.carry = combined.mid(whole);
    return result;
}

} // namespace RealtimeAudioFraming

} // namespace lumvarde::voice
