/*
 * Drives WebSocketRealtimeTransport through connect, send, events and close, mostly against a
 * server object in the same process that records what reaches it. Each test builds its own server
 * and transport, so no connection state passes from one test to the next. Coroutine tasks are run
 * to their end with await, while effects on the server side turn up later through the event loop
 * and are polled with the QTRY macros. Received frames are read from the queue that events()
 * returns, until it yields nullopt for an orderly end or throws for a broken connection.
 */
#include "ScriptedRealtimeServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/AssistantDestination.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "voice/RealtimeEvents.h"
#include "voice/WebSocketRealtimeTransport.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace lumvarde::voice;
using namespace Qt::StringLiterals;

namespace {

// Not a real key; still never printed, as a real one must not be.
const QString testKey = u"sk-test-0123456789abcdefSECRET"_s;

// Keeps the instructions fixed and varies only the voice, so a test that sees one voice pass and
// another refused knows that the voice made the difference.
QByteArray personaUpdate(const QString &voice)
{
    return RealtimeEvents::sessionUpdatePayload(RealtimeEvents::personaInstructions(), voice);
}

// Adds or overwrites one top-level member. The result is dumped again in compact form with sorted
// keys, so its bytes can differ from the input by more than the new member. Input that is not JSON
// throws from parse.
QByteArray withMember(const QByteArray &event, const char *key, nlohmann::json value)
{
    nlohmann::json object = nlohmann::json::parse(event.toStdString());
    object[key] = std::move(value);
    return QByteArray::fromStdString(object.dump());
}

// Only OperationCancelled counts as true. A task that finishes normally gives false, and any other
// exception passes through to the caller, so a refusal of the wrong type is not mistaken for a
// cancellation.
template <typename T> bool throwsCancelled(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const OperationCancelled &) {
        return true;
    }
    return false;
}

// Takes the shared_ptr by value so that the coroutine frame owns a share of the queue for as long
// as the read is suspended.
QCoro::Task<std::optional<QByteArray>> readFrame(std::shared_ptr<RealtimeFrameQueue> queue)
{
    auto reading = queue->next(CancellationToken());
    co_return co_await reading;
}

// Blocks the test until a frame, the end of the messages (nullopt) or an error arrives; an error
// stored for the connection comes out as an exception.
std::optional<QByteArray> nextFrame(const std::shared_ptr<RealtimeFrameQueue> &queue)
{
    return await(readFrame(queue));
}

} // namespace

class WebSocketTransportTest : public QObject
{
    Q_OBJECT

private:
    // The default of 60 seconds keeps the timeout out of the way of tests that are not about it;
    // only unansweredHandshakeTimesOut passes a short one. Callers declare the server first, so
    // the transport is destroyed before the server it talks to.
    std::unique_ptr<WebSocketRealtimeTransport>
    transportFor(const QUrl &base, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        WebSocketRealtimeTransport::Options options;
        options.base = base;
        options.handshakeTimeout = timeout;
        return std::make_unique<WebSocketRealtimeTransport>(options);
    }

private Q_SLOTS:
    // The beta column is true only where "preview" is a whole segment of the model name, at the
    // end or followed by another dash. "gpt-realtime-previewed" guards against a plain substring
    // search.
    void handshakeAsksForTheModelWithTheKey_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("beta");
        QTest::newRow("gpt-realtime") << u"gpt-realtime"_s << u"model=gpt-realtime"_s << false;
        QTest::newRow("preview suffix")
            << u"gpt-realtime-preview"_s << u"model=gpt-realtime-preview"_s << true;
        QTest::newRow("dated preview") << u"gpt-4o-realtime-preview-2024-12-17"_s
                                       << u"model=gpt-4o-realtime-preview-2024-12-17"_s << true;
        QTest::newRow("previewed is no preview")
            << u"gpt-realtime-previewed"_s << u"model=gpt-realtime-previewed"_s << false;
        // Left unescaped, the ampersand would split this into two parameters, model "a b" and c
        // "d". Escaped, the name stays one value: the space becomes %20, & becomes %26 and =
        // becomes %3D.
        QTest::newRow("query value encoded") << u"a b&c=d"_s << u"model=a%20b%26c%3Dd"_s << false;
    }

    void handshakeAsksForTheModelWithTheKey()
    {
        QFETCH(QString, model);
        QFETCH(QString, query);
        QFETCH(bool, beta);
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), model));
        QTRY_COMPARE(server.requests.size(), 1);
        const QNetworkRequest &request = server.requests.first();
        QCOMPARE(request.url().path(), u"/v1/realtime"_s);
        // FullyEncoded keeps the percent escapes as sent; the default form would turn %20 back
        // into a space and the encoded row would no longer match.
        QCOMPARE(request.url().query(QUrl::FullyEncoded), query);
        // QVERIFY, not QCOMPARE: a failure must not print the key.
        QVERIFY(request.rawHeader("Authorization") == "Bearer " + testKey.toUtf8());
        // Checks absence as well as presence, so models without the preview segment must not carry
        // the header at all.
        QCOMPARE(request.hasRawHeader("OpenAI-Beta"), beta);
        if (beta)
            QCOMPARE(request.rawHeader("OpenAI-Beta"), QByteArray("realtime=v1"));
    }

    void defaultAddressIsTheVoiceDestination()
    {
        WebSocketRealtimeTransport transport;
        const auto url = transport.address(u"gpt-realtime"_s);
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), u"wss://api.openai.com/v1/realtime?model=gpt-realtime"_s);
        // The endpoint lookup is given the https form of the socket address. The comparison ties
        // the address that is dialled to the destination that consent is granted for, so changing
        // one without the other fails here.
        QUrl asHttps = *url;
        asHttps.setScheme(u"https"_s);
        QCOMPARE(AssistantDestination::endpoint(asHttps.toString(), u"voice"_s),
                 AssistantDestination::voice());
    }

    void localCredentialIsRefused()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        try {
            await(transport->connect(VoiceCredential::local(), u"gpt-realtime"_s));
            QFAIL("connect accepted a local credential");
        } catch (const RealtimeTransportError &error) {
            QCOMPARE(error.kind(), RealtimeTransportError::Kind::unsupportedCredential);
        }
        // The refusal has to come before any handshake, so the server must not have seen a
        // request.
        QCOMPARE(server.requests.size(), 0);
    }

    // Without a scope, what may leave is a short list of exact shapes: the persona update with an
    // accepted voice, an audio append and a bare clear. The rows pair these with near misses, such
    // as one additional key or another voice, to show that the whole event is matched and not just
    // its type.
    void onlyPersonaAndAudioLeaveWithoutAScope_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("sent");
        QTest::newRow("persona, cedar") << personaUpdate(u"cedar"_s) << true;
        QTest::newRow("persona, marin") << personaUpdate(u"marin"_s) << true;
        QTest::newRow("persona, nova") << personaUpdate(u"nova"_s) << false;
        QTest::newRow("project instructions")
            << RealtimeEvents::sessionUpdatePayload(u"Projekt: Folge 12"_s, u"marin"_s) << false;
        QTest::newRow("persona with one more key")
            << withMember(personaUpdate(u"marin"_s), "event_id", "e1") << false;
        QTest::newRow("audio") << RealtimeEvents::inputAudioAppendPayload("\x01\x02") << true;
        // The @ sign is outside the Base64 alphabet, so the type and keys are right and only the
        // audio value is at fault.
        QTest::newRow("audio not Base64")
            << QByteArray(R"({"type":"input_audio_buffer.append","audio":"@@"})") << false;
        QTest::newRow("audio with one more key")
            << withMember(RealtimeEvents::inputAudioAppendPayload("\x01\x02"), "item", "x") << false;
        QTest::newRow("clear alone") << QByteArray(R"({"type":"input_audio_buffer.clear"})") << true;
        QTest::newRow("clear with more")
            << QByteArray(R"({"type":"input_audio_buffer.clear","x":1})") << false;
        QTest::newRow("response request") << QByteArray(R"({"type":"response.create"})") << false;
        QTest::newRow("not JSON") << QByteArray("session.update") << false;
    }

    void onlyPersonaAndAudioLeaveWithoutAScope()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, sent);
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
        const AssistantSendContext noScope;
        if (sent) {
            await(transport->send(event, noScope));
            QTRY_COMPARE(server.received.size(), 1);
            QCOMPARE(server.received.first(), event);
            return;
        }
        // The refusal surfaces as a cancellation, not as a transport error.
        QVERIFY(throwsCancelled(transport->send(event, noScope)));
        // A marker sent afterwards arrives alone: the refused event never went out.
        const QByteArray marker = RealtimeEvents::inputAudioAppendPayload("\x05\x06");
        await(transport->send(marker, noScope));
        QTRY_COMPARE(server.received.size(), 1);
        // A WebSocket keeps message order, so a leaked event would have arrived before the marker
        // and would be first here.
        QCOMPARE(server.received.first(), marker);
    }

    // Walks one connection through the gate for project content: scope without consent, scope with
    // consent, consent for a different destination, and finally a payload that is malformed
    // although everything else is in order. The settings and permissions are declared before the
    // transport because the send context points at them.
    void projectEventsNeedTheScopeAndTheVoiceConsent()
    {
        TempDir dir;
        preferences::Settings settings(UserDefaults::atPath(dir.filePath(u"settings.json"_s)),
                                       [] { return false; });
        preferences::SettingsAssistantPermissions permissions(&settings);
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));

        AssistantSendContext scoped;
        scoped.permissions = &permissions;
        scoped.scope = AssistantSendScope{&permissions, [] { return AssistantDestination::voice(); },
                                          [] { return true; }};
        const QByteArray project = RealtimeEvents::sessionUpdatePayload(u"Projekt: Folge 12"_s, u"marin"_s);
        // The scope is complete here, so the missing consent alone causes the cancellation.
        QVERIFY(throwsCancelled(transport->send(project, scoped)));

        QVERIFY(settings.assistant()->grantAssistantConsent(AssistantDestination::voice()));
        // The same context object now passes, which shows that consent is looked up at the time of
        // the send and not captured when the scope was built.
        await(transport->send(project, scoped));
        QTRY_COMPARE(server.received.size(), 1);
        QCOMPARE(server.received.first(), project);

        // Consent for the voice destination is still granted. This copy reports the same host
        // under "openai" instead of "voice", and that is enough for the send to be cancelled.
        AssistantSendContext elsewhere = scoped;
        elsewhere.scope->currentDestination = [] {
            return std::optional(AssistantDestination{u"openai"_s, u"https://api.openai.com:443"_s});
        };
        QVERIFY(throwsCancelled(transport->send(project, elsewhere)));

        try {
            // The byte 0xFF never occurs in UTF-8. Scope and consent are both valid, so the error
            // kind has to be badPayload and not a cancellation.
            await(transport->send(QByteArray("{\"type\":\"x\xff\"}"), scoped));
            QFAIL("bytes that are no UTF-8 went out");
        } catch (const RealtimeTransportError &error) {
            QCOMPARE(error.kind(), RealtimeTransportError::Kind::badPayload);
        }
        // Still only the one project event that was sent with consent.
        QCOMPARE(server.received.size(), 1);
        // Granting consent changed the settings, and their file lies in the temporary directory.
        // Pending writes must finish before that directory goes out of scope.
        UserDefaults::waitForPendingWrites();
    }

    void receivedMessagesQueueInOrder()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
        // The client can finish connecting before the server has its side of the socket ready, and
        // both play and client() need it.
        QTRY_VERIFY(server.clientOpen());
        server.play(R"({"type":"session.created"})");
        // The length is given because the first byte is zero, and a plain C string would end
        // there. The six bytes are 00, FF, a space and "raw"; they must come through unchanged, in
        // sequence with the text messages around them.
        server.client()->sendBinaryMessage(QByteArray("\x00\xff raw", 6));
        server.play(u"{\"type\":\"x\",\"t\":\"Grüße\"}"_s.toUtf8());
        const auto events = transport->events();
        QCOMPARE(nextFrame(events), std::optional<QByteArray>(R"({"type":"session.created"})"));
        QCOMPARE(nextFrame(events), std::optional<QByteArray>(QByteArray("\x00\xff raw", 6)));
        QCOMPARE(nextFrame(events),
                 std::optional<QByteArray>(u"{\"type\":\"x\",\"t\":\"Grüße\"}"_s.toUtf8()));
    }

    void serviceCloseEndsTheMessages()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
        QTRY_VERIFY(server.clientOpen());
        server.play(R"({"type":"session.created"})");
        server.closeCleanly();
        const auto events = transport->events();
        QVERIFY(nextFrame(events));
        // A frame sent before the close is still delivered; only then does the queue report its
        // end, as nullopt and without an exception.
        QCOMPARE(nextFrame(events), std::nullopt);
    }

    void droppedConnectionEndsTheMessagesWithAnError()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
        QTRY_VERIFY(server.clientOpen());
        // Must be registered before the connection drops. Qt Test also fails the test if the
        // expected message is never logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Realtime transport receive ended"_s));
        server.abortClient();
        QVERIFY_THROWS_EXCEPTION(RealtimeSocketError, nextFrame(transport->events()));
        // Sends on the broken connection fail with the socket's error, not as "not connected".
        QVERIFY_THROWS_EXCEPTION(RealtimeSocketError,
                                 await(transport->send(personaUpdate(u"marin"_s), AssistantSendContext())));
    }

    // QCoro tasks start running when called, so the second connect begins while the first is still
    // under way. Both tasks must finish without throwing, and the one connection left must carry
    // messages.
    void newerConnectWins()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        auto first = transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s);
        auto second = transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s);
        await(std::move(first));
        await(std::move(second));
        QTRY_VERIFY(server.clientOpen());
        server.play(R"({"type":"session.created"})");
        QCOMPARE(nextFrame(transport->events()), std::optional<QByteArray>(R"({"type":"session.created"})"));
        // The first attempt may or may not have reached the server before it was dropped. With one
        // request there are no disconnections, with two there is one; either way exactly one
        // connection stays open.
        QTRY_COMPARE(server.disconnections, server.requests.size() - 1);
    }

    void closeDuringTheHandshakeDiscardsTheSocket()
    {
        SilentServer server;
        auto transport = transportFor(server.base());
        auto connecting = transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s);
        // The blank line ends the HTTP request, so the whole handshake has arrived and the client
        // is now waiting for an answer when close is called.
        QTRY_VERIFY(server.request.contains("\r\n\r\n"));
        transport->close();
        // The interrupted connect finishes normally instead of throwing; the closed state shows in
        // the ended queue and in the refused send below.
        await(std::move(connecting));
        QCOMPARE(nextFrame(transport->events()), std::nullopt);
        QTRY_COMPARE(server.disconnections, 1);
        QVERIFY_THROWS_EXCEPTION(RealtimeTransportError,
                                 await(transport->send(personaUpdate(u"marin"_s), AssistantSendContext())));
    }

    // A transport that was never connected hands out a queue that has already ended, so a reader
    // does not wait forever.
    void eventsWithoutAConnectionEndAtOnce()
    {
        WebSocketRealtimeTransport transport;
        QCOMPARE(nextFrame(transport.events()), std::nullopt);
    }

    void sendAfterCloseIsNotConnected()
    {
        ScriptedRealtimeServer server;
        auto transport = transportFor(server.base());
        await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
        transport->close();
        try {
            // A persona update needs no scope on an open connection, so the refusal here can only
            // come from the connection state. After a deliberate close that is notConnected,
            // unlike a dropped connection, which keeps reporting the socket's error.
            await(transport->send(personaUpdate(u"marin"_s), AssistantSendContext()));
            QFAIL("send after close went out");
        } catch (const RealtimeTransportError &error) {
            QCOMPARE(error.kind(), RealtimeTransportError::Kind::notConnected);
        }
        QTRY_COMPARE(server.disconnections, 1);
    }

    void unansweredHandshakeTimesOut()
    {
        SilentServer server;
        auto transport = transportFor(server.base(), std::chrono::milliseconds(200));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Realtime transport could not connect"_s));
        QVERIFY_THROWS_EXCEPTION(
            RealtimeSocketError,
            await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s)));
        // Timing out must also drop the socket, not just fail the connect.
        QTRY_COMPARE(server.disconnections, 1);
    }

    void refusedHandshakeNamesNoKey()
    {
        SilentServer server;
        server.reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
        auto transport = transportFor(server.base());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Realtime transport could not connect"_s));
        try {
            await(transport->connect(VoiceCredential::cloud(testKey), u"gpt-realtime"_s));
            QFAIL("a refused handshake connected");
        } catch (const RealtimeSocketError &error) {
            QVERIFY(!error.message().isEmpty());
            // QVERIFY prints only the expression on failure, so the key stays out of the test log
            // here too.
            QVERIFY(!error.message().contains(testKey));
        }
        // Shows that the key really was sent, so its absence from the error text means something.
        QVERIFY(server.request.contains("Bearer " + testKey.toUtf8()));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
LUMVARDE_TEST(WebSocketTransportTest)
#include "WebSocketTransportTest.moc"
