/*
 * Pins down the JSON exchanged with the realtime voice service and the framing of its audio.
 * Outgoing payloads are parsed back and compared as JSON values; incoming messages are decoded and
 * compared with events built by the factory functions. Bad input has two outcomes: a message that
 * is no JSON object with a string type throws, while a known type whose fields cannot be used
 * becomes an unknown event that carries the type as its text. The final test checks that 16-bit
 * samples stay whole across chunks.
 */
#include "TestMain.h"

#include "voice/RealtimeEvents.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde::voice;
using namespace Qt::StringLiterals;
using nlohmann::json;
using RealtimeServerEventKind = RealtimeServerEvent::Kind;

// Lets the event travel in a QVariant, which is how Qt Test stores the values of data columns.
Q_DECLARE_METATYPE(RealtimeServerEvent)

namespace QTest {
// Called by QCOMPARE to print both events when they differ. Qt Test frees the result with
// delete[], so it must be a copy made by qstrdup; the UTF-8 buffer itself is gone after the
// statement. The three strings go into one arg call so that a percent sequence in the text is not
// taken for a placeholder.
template <> char *toString(const RealtimeServerEvent &event)
{
    return qstrdup(QStringLiteral("kind %1 text \"%2\" code \"%3\" audio %4")
                       .arg(int(event.kind))
                       .arg(event.text, event.code, QString::fromLatin1(event.audio.toHex()))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class RealtimeEventsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionUpdateCarriesExactlyTheConfiguration()
    {
        // The quotes and the line break in the instructions make the payload depend on correct
        // JSON escaping.
        const QByteArray payload = RealtimeEvents::sessionUpdatePayload(u"Sprich \"knapp\"\n"_s, u"marin"_s);
        // Comparing parsed values keeps the order of keys and the spacing out of the test.
        const json event = json::parse(payload.toStdString());
        // moc cannot read raw strings across lines: one line per level.
        json expected = json::parse(R"({"type": "session.update"})");
        expected["session"] = json::parse(R"({"modalities": ["audio", "text"], "voice": "marin"})");
        expected["session"]["instructions"] = "Sprich \"knapp\"\n";
        expected["session"]["input_audio_format"] = "pcm16";
        expected["session"]["output_audio_format"] = "pcm16";
        expected["session"]["turn_detection"] = json::parse(
            R"({"type": "server_vad", "threshold": 0.5, "prefix_padding_ms": 300, "silence_duration_ms": 500})");
        expected["session"]["input_audio_transcription"] = json::parse(R"({"model": "whisper-1"})");
        // Equality covers the whole object, so an additional member fails the test just as a
        // missing one does.
        QVERIFY(event == expected);
        const json &turns = event["session"]["turn_detection"];
        // The comparison above treats 500 and 500.0 as equal, so the number types need checks of
        // their own.
        QVERIFY(turns["threshold"].is_number_float());
        QVERIFY(turns["prefix_padding_ms"].is_number_integer());
        QVERIFY(turns["silence_duration_ms"].is_number_integer());
        // The line break in the instructions must appear as the two characters backslash and n,
        // which keeps the payload on one line.
        QVERIFY(!payload.contains('\n'));
    }

    void audioAppendCarriesBase64()
    {
        // Four bytes do not fill whole groups of three, so the encoded text ends in two padding
        // characters.
        const json event = json::parse(
            RealtimeEvents::inputAudioAppendPayload(QByteArray("\x01\x02\x03\x04", 4)).toStdString());
        QVERIFY(event == json::parse(R"({"type":"input_audio_buffer.append","audio":"AQIDBA=="})"));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<RealtimeServerEvent>("expected");

        const auto of = [](RealtimeServerEventKind kind, const QString &text = {}) {
            return RealtimeServerEvent::of(kind, text);
        };
        QTest::newRow("session created") << QByteArray(R"({"type":"session.created","session":{}})")
                                         << of(RealtimeServerEventKind::sessionCreated);
        QTest::newRow("speech started") << QByteArray(R"({"type":"input_audio_buffer.speech_started"})")
                                        << of(RealtimeServerEventKind::speechStarted);
        QTest::newRow("speech stopped") << QByteArray(R"({"type":"input_audio_buffer.speech_stopped"})")
                                        << of(RealtimeServerEventKind::speechStopped);
        QTest::newRow("audio delta") << QByteArray(R"({"type":"response.audio.delta","delta":"AQIDBA=="})")
                                     << RealtimeServerEvent::audioDelta(QByteArray("\x01\x02\x03\x04", 4));
        // The second spelling of the type must give the same kind of event. The bytes are the
        // little-endian samples 0 and 32767, and the slash in the text belongs to the standard
        // base64 alphabet.
        QTest::newRow("output audio delta")
            << QByteArray(R"({"type":"response.output_audio.delta","delta":"AAD/fw=="})")
            << RealtimeServerEvent::audioDelta(QByteArray("\x00\x00\xff\x7f", 4));
        // A known type without its field is not an error: the event becomes unknown, with the type
        // kept as text.
        QTest::newRow("audio delta without delta")
            << QByteArray(R"({"type":"response.audio.delta"})")
            << of(RealtimeServerEventKind::unknown, u"response.audio.delta"_s);
        // In the raw string \n is a JSON escape, so the decoder sees a real line break inside the
        // base64. A lenient decoder would skip it and return the four bytes; here the delta must
        // be refused.
        QTest::newRow("audio delta with a line break")
            << QByteArray(R"({"type":"response.output_audio.delta","delta":"AQID\nBA=="})")
            << of(RealtimeServerEventKind::unknown, u"response.output_audio.delta"_s);
        QTest::newRow("audio delta outside the alphabet")
            << QByteArray(R"({"type":"response.output_audio.delta","delta":"AQ*DBA=="})")
            << of(RealtimeServerEventKind::unknown, u"response.output_audio.delta"_s);
        // The same bytes as in the valid row, only without the two padding characters. The missing
        // padding alone makes the delta unusable.
        QTest::newRow("audio delta without padding")
            << QByteArray(R"({"type":"response.output_audio.delta","delta":"AQIDBA"})")
            << of(RealtimeServerEventKind::unknown, u"response.output_audio.delta"_s);
        QTest::newRow("audio done") << QByteArray(R"({"type":"response.output_audio.done"})")
                                    << of(RealtimeServerEventKind::audioDone);
        QTest::newRow("transcript delta")
            << QByteArray(R"({"type":"response.audio_transcript.delta","delta":"Hal"})")
            << of(RealtimeServerEventKind::assistantTranscriptDelta, u"Hal"_s);
        // A number is not turned into the text "7"; the field has to be a string.
        QTest::newRow("numeric transcript delta")
            << QByteArray(R"({"type":"response.audio_transcript.delta","delta":7})")
            << of(RealtimeServerEventKind::unknown, u"response.audio_transcript.delta"_s);
        // Both fields are usable here, so the row fixes which one takes precedence.
        QTest::newRow("transcript done: transcript wins")
            << QByteArray(
                   R"({"type":"response.output_audio_transcript.done","transcript":"Ganz","delta":"Teil"})")
            << of(RealtimeServerEventKind::assistantTranscriptDone, u"Ganz"_s);
        // With no transcript present, delta serves as the fallback.
        QTest::newRow("transcript done from delta")
            << QByteArray(R"({"type":"response.audio_transcript.done","delta":"Teil"})")
            << of(RealtimeServerEventKind::assistantTranscriptDone, u"Teil"_s);
        // The numeric transcript does not count and there is no delta to fall back on, so no text
        // remains and the event is unknown.
        QTest::newRow("transcript done without text")
            << QByteArray(R"({"type":"response.audio_transcript.done","transcript":3})")
            << of(RealtimeServerEventKind::unknown, u"response.audio_transcript.done"_s);
        QTest::newRow("user transcript")
            << QByteArray(
                   R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"Hi"})")
            << of(RealtimeServerEventKind::userTranscriptCompleted, u"Hi"_s);
        QTest::newRow("response done") << QByteArray(R"({"type":"response.done","response":{}})")
                                       << of(RealtimeServerEventKind::responseDone);
        // Types are matched exactly, and the unknown event keeps the spelling it received.
        QTest::newRow("case differs") << QByteArray(R"({"type":"Response.done"})")
                                      << of(RealtimeServerEventKind::unknown, u"Response.done"_s);
        QTest::newRow("error with code and message")
            << QByteArray(R"({"type":"error","error":{"code":"rate_limit","message":"Slow down"}})")
            << RealtimeServerEvent::error(u"rate_limit"_s, u"Slow down"_s);
        // Unlike the other types, an error with no usable details stays an error: it gets an empty
        // code and a fixed message, so the failure is not lost among unknown events.
        QTest::newRow("error without member")
            << QByteArray(R"({"type":"error"})") << RealtimeServerEvent::error(QString(), u"Unknown error"_s);
        QTest::newRow("error as a string") << QByteArray(R"({"type":"error","error":"boom"})")
                                           << RealtimeServerEvent::error(QString(), u"Unknown error"_s);
        // A well-formed message of an unhandled type must decode without throwing.
        QTest::newRow("other type") << QByteArray(R"({"type":"rate_limits.updated"})")
                                    << of(RealtimeServerEventKind::unknown, u"rate_limits.updated"_s);
    }

    void decode()
    {
        QFETCH(QByteArray, message);
        QFETCH(RealtimeServerEvent, expected);
        QCOMPARE(RealtimeServerEvent::decode(message), expected);
    }

    void decodeRefusesWhatIsNoEvent_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not JSON") << QByteArray("hello");
        // An event wrapped in an array is not unpacked, even though the element alone would
        // decode.
        QTest::newRow("array") << QByteArray(R"([{"type":"error"}])");
        QTest::newRow("no type") << QByteArray(R"({"delta":"AA=="})");
        QTest::newRow("numeric type") << QByteArray(R"({"type":5})");
    }

    void decodeRefusesWhatIsNoEvent()
    {
        QFETCH(QByteArray, message);
        // The cast to void shows that the result is dropped on purpose; only the exception
        // matters.
        QVERIFY_THROWS_EXCEPTION(RealtimeEventDecodeError, (void)RealtimeServerEvent::decode(message));
    }

    void alignKeepsSamplesWhole_data()
    {
        QTest::addColumn<QByteArray>("carry");
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<QByteArray>("emit");
        QTest::addColumn<QByteArray>("left");
        // Five bytes hold two whole samples, so four go out and the fifth waits for the next call.
        QTest::newRow("odd chunk") << QByteArray() << QByteArray("abcde") << QByteArray("abcd")
                                   << QByteArray("e");
        QTest::newRow("two halves") << QByteArray("a") << QByteArray("b") << QByteArray("ab") << QByteArray();
        // The carried byte goes in front: a and bc join to abc, of which ab is emitted and c is
        // left. Appending it instead would swap the halves of each sample.
        QTest::newRow("carry first") << QByteArray("a") << QByteArray("bc") << QByteArray("ab")
                                     << QByteArray("c");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }

    void alignKeepsSamplesWhole()
    {
        QFETCH(QByteArray, carry);
        QFETCH(QByteArray, incoming);
        // This name compiles only with Qt's keyword macros turned off; otherwise emit would expand
        // to nothing and the declaration would lose its name.
        QFETCH(QByteArray, emit);
        QFETCH(QByteArray, left);
        const auto aligned = RealtimeAudioFraming::align(carry, incoming);
        QCOMPARE(aligned.emit, emit);
        QCOMPARE(aligned.carry, left);
    }
};

LUMVARDE_TEST(RealtimeEventsTest)
#include "RealtimeEventsTest.moc"
