/*
 * Runs a VoiceBridgeModel over a real WebSocket transport against a loopback server, while the
 * microphone, the key store and the redaction marks are fakes the test controls. init() builds
 * fresh fixtures for each run, enableVoice() and makeModel() prepare the model, and goLive() also
 * starts it. The test then plays service events, feeds audio or changes a fixture, and checks the
 * phase, the server's records and the audio counters. What crosses the socket needs the event loop
 * and is polled with QTRY, while plain comparisons mark effects that must hold at once.
 */
#include "CutFixtures.h"
#include "FakeKeychain.h"
#include "FakeRealtimeAudio.h"
#include "ScriptedRealtimeServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/AssistantDestination.h"
#include "preferences/Settings.h"
#include "support/KeychainHelper.h"
#include "voice/RealtimeEvents.h"
#include "voice/VoiceBridgeModel.h"
#include "voice/VoiceKey.h"
#include "voice/WebSocketRealtimeTransport.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace lumvarde::voice;
using namespace Qt::StringLiterals;
using nlohmann::json;
using VoiceBridgeModelPhase = VoiceBridgeModel::Phase;
using Role = VoiceBridgeModel::TurnRole;

namespace {

// Not a real key; still never printed, as a real one must not be.
const QString bridgeTestKey = u"sk-test-0123456789abcdefSECRET"_s;

// The stored key, read off the GUI thread by the session.
struct KeyStore
{
    // Guards the two fields below, because the read and the test's look at the counter may happen
    // on different threads. A test may set `key` without the lock only before the model exists.
    QMutex mutex;
    // Filled by default, so a test that says nothing about keys has one.
    std::optional<QString> key = bridgeTestKey;
    // Counts a read of whatever account, since it goes up before the account is compared.
    int reads = 0;
};

// The cut's redaction marks as the probe would report them.
struct StandState
{
    // The default is a successful reading without marks. An empty optional means something else:
    // the marks could not be read.
    std::optional<project::RedactionStand> stand = project::RedactionStand{};
};

// Takes the shared pointer by value, so the coroutine frame keeps the state alive. The stand is
// copied when the body runs, so a test that replaces it during a session changes the next answer.
QCoro::Task<std::optional<project::RedactionStand>> readStand(std::shared_ptr<StandState> state)
{
    co_return state->stand;
}

// One own mark is enough to differ from the default stand, which has none: a start of 3 gives the
// span 3 to 4.
project::RedactionStand standWithMark(double start)
{
    project::RedactionStand stand;
    stand.own.marks.append(project::CutSpan{start, start + 1});
    return stand;
}

// Sends that go to the test instead of the socket; fail while `failures` is above zero.
struct SendLog
{
    // Holds only the texts that went through; a failed send shows up in `attempts` alone.
    QStringList sent;
    int attempts = 0;
    // Counts down with each failure. With 2 here, the first two sends throw and the third is
    // recorded, which leaves attempts at 3 and one text in `sent`.
    int failures = 0;
};

// Both parameters are values, so they live in the coroutine frame and not in the caller's. The
// exception travels in the task and surfaces where the task is awaited, as a failing socket send
// would.
QCoro::Task<> recordSend(std::shared_ptr<SendLog> log, QString text)
{
    ++log->attempts;
    if (log->failures > 0) {
        --log->failures;
        throw RealtimeSocketError(u"send failed"_s);
    }
    log->sent.append(text);
    co_return;
}

// Comparing parsed objects instead of bytes makes the order of keys and white space irrelevant.
// Malformed text throws.
json parsed(const QByteArray &message)
{
    return json::parse(message.toStdString());
}

// JSON cannot carry raw bytes, so the samples go as base64: the six bytes 10 00 20 00 30 00 become
// "EAAgADAA".
QByteArray audioDelta(const QByteArray &pcm)
{
    json event{{"type", "response.output_audio.delta"}, {"delta", pcm.toBase64().toStdString()}};
    return QByteArray::fromStdString(event.dump());
}

struct Options
{
    // Left empty, the model connects to the scripted server of the fixture.
    QUrl base;
    // Diverts the sends only. The connection itself is still made, so the server sees it open and
    // close.
    bool overrideSends = false;
    bool withStand = true;
    // Works as a switch: when set, keys are read through KeychainHelper and not through this
    // pointer, so the test must install the backend itself.
    KeychainBackend *keychain = nullptr;
    // In place of the fake marks.
    RedactionStandSource stand;
};

} // namespace

class VoiceBridgeModelTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<preferences::Settings> m_settings;
    // The model connects here unless the options name another address; init() replaces it, so its
    // request and message records start empty.
    std::unique_ptr<ScriptedRealtimeServer> m_server;
    std::shared_ptr<FakeRealtimeAudio> m_audio;
    std::shared_ptr<KeyStore> m_keys;
    std::shared_ptr<StandState> m_stand;
    std::shared_ptr<SendLog> m_sends;
    std::unique_ptr<VoiceBridgeModel> m_model;
    // Read by the model through a seam at each call, so a test can flip it in the middle of a
    // session.
    bool m_contextAllowed = false;
    // Finished turns in the order the model reported them.
    QList<QPair<Role, QString>> m_turns;

    // Builds the model from the fixtures but does not start it. A second call in the same test
    // constructs the new model first and destroys the old one on assignment.
    void makeModel(Options options = {})
    {
        WebSocketRealtimeTransport::Options transportOptions;
        transportOptions.base = options.base.isEmpty() ? m_server->base() : options.base;
        if (options.overrideSends) {
            // The lambda keeps its own reference to the log, so a send does not depend on the
            // fixture still holding it.
            transportOptions.sendOverride = [log = m_sends](QString text) { return recordSend(log, text); };
        }
        VoiceBridgeModel::Seams seams;
        seams.transport = std::make_shared<WebSocketRealtimeTransport>(transportOptions);
        seams.audio = m_audio;
        seams.settings = m_settings.get();
        seams.model = u"gpt-realtime"_s;
        seams.contextAllowed = [this] { return m_contextAllowed; };
        seams.instructions = [] { return u"Projekt-Briefing: Folge 12"_s; };
        // A stand given by the test wins over the fake one. With neither, the seam stays unset.
        if (options.stand)
            seams.redactionStand = options.stand;
        else if (options.withStand)
            seams.redactionStand = [state = m_stand] { return readStand(state); };
        if (options.keychain) {
            seams.keychainRead = [](const QString &account) { return KeychainHelper::get(account); };
        } else {
            // Captures the store by shared pointer and not through `this`, as the call comes from
            // another thread. Any account but the voice key's answers with nothing, so reading the
            // wrong one looks like a missing key.
            seams.keychainRead = [keys = m_keys](const QString &account) -> std::optional<QString> {
                QMutexLocker lock(&keys->mutex);
                ++keys->reads;
                return account == VoiceKey::account() ? keys->key : std::nullopt;
            };
        }
        m_model = std::make_unique<VoiceBridgeModel>(std::move(seams));
        QObject::connect(m_model.get(), &VoiceBridgeModel::turnFinished, this,
                         [this](Role role, const QString &text) {
                             m_turns.append({role, text});
                         });
    }

    // The two settings a start depends on besides the key. They are set before the model starts,
    // as a start without either one ends in idle or needsDisclaimer.
    void enableVoice()
    {
        m_settings->voice()->setVoiceRealtimeEnabled(true);
        m_settings->voice()->setVoiceCloudDisclaimerAccepted(true);
    }

    // A live session: configured and listening.
    bool goLive(Options options = {})
    {
        enableVoice();
        makeModel(options);
        // The outcome is returned and not verified here, because a failed QVERIFY leaves only the
        // function it stands in. The calling test wraps it in its own QVERIFY and so really stops.
        await(m_model->start());
        return m_model->phase() == VoiceBridgeModelPhase::listening;
    }

    [[nodiscard]] int keyReads()
    {
        QMutexLocker lock(&m_keys->mutex);
        return m_keys->reads;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The test object itself
    // lives on between them, so plain members such as the turns have to be reset by hand.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_settings = std::make_unique<preferences::Settings>(
            UserDefaults::atPath(m_dir->filePath(u"settings.json"_s)), [] { return false; });
        m_server = std::make_unique<ScriptedRealtimeServer>();
        m_audio = std::make_shared<FakeRealtimeAudio>();
        m_keys = std::make_shared<KeyStore>();
        m_stand = std::make_shared<StandState>();
        m_sends = std::make_shared<SendLog>();
        m_contextAllowed = false;
        m_turns.clear();
    }

    // The order matters. The model goes first, since it holds a raw pointer to the settings and a
    // connection to the server. Pending writes of the settings file are waited for before the
    // temporary directory that holds it is removed.
    void cleanup()
    {
        m_model.reset();
        m_server.reset();
        m_settings.reset();
        UserDefaults::waitForPendingWrites();
        m_dir.reset();
    }

    // The rows fix the order of the checks. With voice mode off the key is not even read; without
    // the disclaimer it has been read by the time the start stops.
    void startChecksVoiceModeKeyAndDisclaimer_data()
    {
        QTest::addColumn<bool>("voiceMode");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("disclaimer");
        QTest::addColumn<VoiceBridgeModelPhase>("phase");
        QTest::addColumn<bool>("keyRead");
        QTest::newRow("voice mode off")
            << false << bridgeTestKey << true << VoiceBridgeModelPhase::idle << false;
        // A key of blanks is neither null nor empty, yet has to count as missing.
        QTest::newRow("key of white space")
            << true << u"  \n\t"_s << true << VoiceBridgeModelPhase::needsKey << true;
        QTest::newRow("no disclaimer")
            << true << bridgeTestKey << false << VoiceBridgeModelPhase::needsDisclaimer << true;
    }

    void startChecksVoiceModeKeyAndDisclaimer()
    {
        QFETCH(bool, voiceMode);
        QFETCH(QString, key);
        QFETCH(bool, disclaimer);
        QFETCH(VoiceBridgeModelPhase, phase);
        QFETCH(bool, keyRead);
        m_settings->voice()->setVoiceRealtimeEnabled(voiceMode);
        m_settings->voice()->setVoiceCloudDisclaimerAccepted(disclaimer);
        m_keys->key = key;
        makeModel();
        await(m_model->start());
        QCOMPARE(m_model->phase(), phase);
        QCOMPARE(keyReads() > 0, keyRead);
        // Whatever the reason for the refusal, no connection was opened and the microphone stayed
        // off.
        QCOMPARE(m_server->requests.size(), 0);
        QCOMPARE(m_audio->starts, 0);
    }

    // The project context is not allowed here, so the session must open with the persona's
    // instructions and the chosen voice, and the microphone's bytes must follow as an append
    // message.
    void personaSessionStreamsTheMicrophone()
    {
        m_settings->voice()->setVoiceRealtimeVoice(u"cedar"_s);
        m_audio->echoCancellation = false;
        QVERIFY(goLive());
        QVERIFY(m_model->echoCancellationUnavailable());
        QTRY_COMPARE(m_server->received.size(), 1);
        QVERIFY(
            parsed(m_server->received.first()) ==
            parsed(RealtimeEvents::sessionUpdatePayload(RealtimeEvents::personaInstructions(), u"cedar"_s)));

        // From another thread, as the capture thread does.
        QThread *capture =
            QThread::create([audio = m_audio] { audio->feed(QByteArray("\x01\x00\x02\x00", 4)); });
        capture->start();
        // Waiting comes before the delete, because a QThread must not be destroyed while it runs.
        // If the wait fails, the test returns and the thread object is left alone.
        QVERIFY(capture->wait(30000));
        delete capture;
        QTRY_COMPARE(m_server->received.size(), 2);
        QVERIFY(parsed(m_server->received.at(1)) ==
                parsed(RealtimeEvents::inputAudioAppendPayload(QByteArray("\x01\x00\x02\x00", 4))));

        // A start during a live session changes nothing: still one request and one start of the
        // audio.
        await(m_model->start());
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(m_audio->starts, 1);
    }

    void repliesPlayAndTurnsReachTheChat()
    {
        QVERIFY(goLive());
        // The length is given because the samples contain zero bytes, at which a plain string
        // literal would end.
        const QByteArray pcm("\x10\x00\x20\x00\x30\x00", 6);
        m_server->play(audioDelta(pcm));
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::speaking);
        QCOMPARE(m_audio->played, pcm);

        // The pieces are joined as they come: "Hal" and "lo" show as "Hallo" before the reply is
        // complete.
        m_server->play(R"({"type":"response.output_audio_transcript.delta","delta":"Hal"})");
        m_server->play(R"({"type":"response.output_audio_transcript.delta","delta":"lo"})");
        QTRY_COMPARE(m_model->liveTranscript(), u"Hallo"_s);
        // The user's words may be transcribed while the assistant still talks. They become a turn
        // of their own and leave the running transcript and the phase alone.
        m_server->play(
            R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"Warte"})");
        QTRY_COMPARE(m_turns.size(), 1);
        QCOMPARE(m_turns.first(), qMakePair(Role::user, u"Warte"_s));
        QCOMPARE(m_model->liveTranscript(), u"Hallo"_s);
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::speaking);

        // The user speaking over the reply interrupts the playback and takes the model back to
        // listening.
        m_server->play(R"({"type":"input_audio_buffer.speech_started"})");
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);
        QCOMPARE(m_audio->interrupts, 1);

        // Text that does not parse must not end the session; the events after it are still
        // handled.
        m_server->play("this is no JSON");
        // The final text replaces the collected pieces: the turn reads "Hallo, wie geht es?", not
        // "Hallo", and the live transcript is emptied.
        m_server->play(
            R"({"type":"response.output_audio_transcript.done","transcript":"Hallo, wie geht es?"})");
        QTRY_COMPARE(m_turns.size(), 2);
        QCOMPARE(m_turns.last(), qMakePair(Role::assistant, u"Hallo, wie geht es?"_s));
        QCOMPARE(m_model->liveTranscript(), QString());

        m_server->play(audioDelta(pcm));
        m_server->play(R"({"type":"response.output_audio.done"})");
        m_server->play(R"({"type":"response.done"})");
        // The bytes are awaited before the phase, because the phase was already listening before
        // this audio arrived and would match too early.
        QTRY_COMPARE(m_audio->played, pcm + pcm);
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);
    }

    void serviceErrorEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("message");
        // The code follows the message in brackets when there is one; without it the message
        // stands alone.
        QTest::newRow("with code")
            << QByteArray(R"({"type":"error","error":{"code":"rate_limit","message":"Slow down"}})")
            << u"Slow down (rate_limit)"_s;
        QTest::newRow("without code")
            << QByteArray(R"({"type":"error","error":{"message":"Slow down"}})") << u"Slow down"_s;
    }

    void serviceErrorEndsTheSession()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, message);
        QVERIFY(goLive());
        // The opening session.update has to be in before the error is played, so that the count of
        // 2 further down stands for the second session.
        QTRY_COMPARE(m_server->received.size(), 1);
        m_server->play(event);
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        QCOMPARE(m_model->failureMessage(), message);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_audio->stops, 1);
        QVERIFY(!m_audio->running);

        // A new start opens a new session; nothing of the ended one went out meanwhile.
        m_audio->feed(QByteArray("\x01\x00", 2));
        await(m_model->start());
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);
        // Audio fed between the sessions would have shown up as an extra message. The second one
        // being session.update shows that it was dropped.
        QTRY_COMPARE(m_server->received.size(), 2);
        QVERIFY(parsed(m_server->received.last())["type"] == "session.update");
    }

    void endOfTheConnectionFailsTheSession_data()
    {
        QTest::addColumn<bool>("clean");
        QTest::newRow("clean close") << true;
        QTest::newRow("dropped") << false;
    }

    void endOfTheConnectionFailsTheSession()
    {
        QFETCH(bool, clean);
        QVERIFY(goLive());
        // The server must hold an open socket first, as closing or aborting does nothing without a
        // client.
        QTRY_VERIFY(m_server->clientOpen());
        if (clean) {
            m_server->closeCleanly();
        } else {
            // Announced before the drop, since the message has to be expected when it is logged.
            // Qt Test also fails the test if it does not come. A clean close expects no such
            // message.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Realtime transport receive ended"_s));
            m_server->abortClient();
        }
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        if (clean)
            QCOMPARE(m_model->failureMessage(), u"Connection ended"_s);
        else
            QCOMPARE(m_model->failureMessage(), u"The remote host closed the connection"_s);
        QCOMPARE(m_audio->stops, 1);
    }

    // Only failures in a row count. Eight sends fail before the session is given up, with one
    // success after the first four, and it is the fifth failure after that success that ends it.
    void fiveFailedMicrophoneSendsInARowLoseTheSession()
    {
        QVERIFY(goLive({.overrideSends = true}));
        // The one text so far is the session.update from the start, so `attempts` stands at 1
        // here.
        QCOMPARE(m_sends->sent.size(), 1);
        // Returns the value `attempts` reaches once all chunks are tried. The caller has to wait
        // for it before feeding again, or the new failure budget would overwrite one still in use.
        const auto feed = [this](int count, int failing) {
            m_sends->failures = failing;
            const int before = m_sends->attempts;
            for (int i = 0; i < count; ++i)
                m_audio->feed(QByteArray("\x01\x00", 2));
            return before + count;
        };
        // Attempts go from 1 to 6: four chunks fail and the fifth gets through, which starts the
        // count of failures anew.
        const int afterFirst = feed(5, 4);
        QTRY_COMPARE(m_sends->attempts, afterFirst);
        // Four more failures take the attempts to 10. That is one short of the limit, so the
        // session still listens.
        const int afterSecond = feed(4, 4);
        QTRY_COMPARE(m_sends->attempts, afterSecond);
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);
        QCOMPARE(m_sends->sent.size(), 2);

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"5 consecutive mic sends failed"_s));
        feed(1, 1);
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        QCOMPARE(m_model->failureMessage(), u"Connection lost"_s);
        QTRY_COMPARE(m_server->disconnections, 1);
    }

    // With the context allowed and the consent given, the instructions are the project's briefing
    // instead of the persona. Such a session is bound to the redaction marks it began with.
    void projectContextGoesThroughTheVoiceConsent()
    {
        m_contextAllowed = true;
        QVERIFY(m_settings->assistant()->grantAssistantConsent(AssistantDestination::voice()));
        QVERIFY(goLive());
        QTRY_COMPARE(m_server->received.size(), 1);
        QVERIFY(parsed(m_server->received.first())["session"]["instructions"] ==
                "Projekt-Briefing: Folge 12");
        m_audio->feed(QByteArray("\x01\x00", 2));
        QTRY_COMPARE(m_server->received.size(), 2);

        // The stand is swapped before the event is played, so a look at the marks on that event
        // finds 3 to 4 where the session began with none.
        m_stand->stand = standWithMark(3);
        m_server->play(R"({"type":"session.created"})");
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::endedForRedaction);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_audio->stops, 1);
    }

    void changedMarksInTheEditFolderEndTheSession()
    {
        const QString edl = m_dir->filePath(u"edit/edit.edl.json"_s);
        using cuts::Json;
        // Written before the start, so the mark from 12 to 13 belongs to the state the session
        // begins with.
        QVERIFY(cuts::write(
            edl, cuts::document(cuts::threeSegments(), Json::array(), Json::array({cuts::span(12, 13)}))));
        m_contextAllowed = true;
        QVERIFY(m_settings->assistant()->grantAssistantConsent(AssistantDestination::voice()));
        QVERIFY(goLive({.stand = probingRedactionStand(m_dir->filePath(u"edit"_s))}));
        QTRY_COMPARE(m_server->received.size(), 1);
        QVERIFY(parsed(m_server->received.first())["session"]["instructions"] ==
                "Projekt-Briefing: Folge 12");
        // An event and a chunk of audio with the file untouched leave the session listening, which
        // ties the end further down to the changed file.
        m_server->play(R"({"type":"session.created"})");
        m_audio->feed(QByteArray("\x01\x00", 2));
        QTRY_COMPARE(m_server->received.size(), 2);
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);

        // Only the end of the mark moves, from 13 to 14.5. The number of marks stays the same, so
        // comparing counts would miss it.
        QVERIFY(cuts::write(
            edl, cuts::document(cuts::threeSegments(), Json::array(), Json::array({cuts::span(12, 14.5)}))));
        m_server->play(R"({"type":"session.created"})");
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::endedForRedaction);
        QTRY_COMPARE(m_server->disconnections, 1);
    }

    void modelGoneDuringTheHandshake()
    {
        SilentServer silent;
        enableVoice();
        makeModel({.base = silent.base()});
        auto starting = m_model->start();
        // The blank line ends the request's header, so the handshake is under way and, with no
        // reply set, stays pending.
        QTRY_VERIFY(silent.request.contains("\r\n\r\n"));
        m_model.reset();
        // The task outlives the model. It has to finish without touching the destroyed object, and
        // the socket must be closed all the same.
        await(std::move(starting));
        QTRY_COMPARE(silent.disconnections, 1);
        QCOMPARE(m_audio->starts, 0);
    }

    // Allowed context without the voice consent is refused after the connection is made but before
    // anything is sent: the server sees one client leave and no message.
    void projectContextWithoutConsentIsRefusedAtStart()
    {
        m_contextAllowed = true;
        enableVoice();
        makeModel();
        await(m_model->start());
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        QCOMPARE(m_model->failureMessage(), u"Cancelled: voice mode may not send this."_s);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_server->received.size(), 0);
        QCOMPARE(m_audio->starts, 0);
    }

    // Unreadable marks keep the project's context out. The session then needs no consent and
    // starts with the persona, though the context is allowed and no consent was granted.
    void unreadableMarksLeaveThePersona()
    {
        m_contextAllowed = true;
        m_stand->stand = std::nullopt;
        QVERIFY(goLive());
        QTRY_COMPARE(m_server->received.size(), 1);
        QVERIFY(parsed(m_server->received.first())["session"]["instructions"] ==
                RealtimeEvents::personaInstructions().toStdString());
        // Without the project's context a change of the marks means nothing.
        m_stand->stand = standWithMark(1);
        m_server->play(audioDelta(QByteArray("\x01\x00", 2)));
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::speaking);
    }

    void withdrawnVoiceConsentEndsTheSession()
    {
        m_contextAllowed = true;
        QVERIFY(m_settings->assistant()->grantAssistantConsent(AssistantDestination::voice()));
        QVERIFY(goLive());
        // The Copilot answers from the consent list, as the settings change it.
        m_contextAllowed = false;
        m_settings->assistant()->withdrawCopilotCloudConsent(u"voice"_s);
        // Checked without waiting: the phase changes within the call that withdraws the consent.
        // The server learns of it only through the event loop.
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::idle);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_audio->stops, 1);
    }

    void stopDuringTheHandshake()
    {
        SilentServer silent;
        enableVoice();
        makeModel({.base = silent.base()});
        auto starting = m_model->start();
        QTRY_VERIFY(silent.request.contains("\r\n\r\n"));
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::connecting);
        m_model->stop();
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::idle);
        QTRY_COMPARE(silent.disconnections, 1);
        await(std::move(starting));
        // Looked at again after the start has run out, because a late continuation of it must not
        // overwrite the idle phase.
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::idle);
        QCOMPARE(m_audio->starts, 0);
    }

    void voiceModeSwitchedOffEndsTheSession()
    {
        QVERIFY(goLive());
        m_settings->voice()->setVoiceRealtimeEnabled(false);
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::idle);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_audio->stops, 1);
    }

    void removedKeyEndsTheSession()
    {
        auto keychain = std::make_shared<FakeKeychain>();
        KeychainHelper::setBackend(keychain);
        // The backend is shared by the whole process, so it is put back even when a failed check
        // leaves the test early.
        const auto restore = qScopeGuard([] { KeychainHelper::setBackend(nullptr); });
        VoiceKey::save(u"  "_s + bridgeTestKey + u"\n"_s);
        QVERIFY(KeychainHelper::get(VoiceKey::account()) == bridgeTestKey);
        QVERIFY(goLive({.keychain = keychain.get()}));
        VoiceKey::remove();
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::needsKey);
        QTRY_COMPARE(m_server->disconnections, 1);
        QCOMPARE(m_audio->stops, 1);
        // A new start looks the key up again and stops at the same phase, as nothing is stored any
        // more.
        await(m_model->start());
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::needsKey);

        // Saving an emptied field removes the item, also when there is none.
        VoiceKey::save(u"  "_s);
        QVERIFY(!KeychainHelper::get(VoiceKey::account()));
    }

    void microphoneProblemsAtStart_data()
    {
        QTest::addColumn<RealtimeAudioError::Kind>("error");
        QTest::addColumn<VoiceBridgeModelPhase>("phase");
        QTest::addColumn<QString>("message");
        // A missing microphone and a refused one both end in unavailable without a message; an
        // engine that does not start is a failure with its own text.
        QTest::newRow("no microphone")
            << RealtimeAudioError::Kind::unavailable << VoiceBridgeModelPhase::unavailable << QString();
        QTest::newRow("refused") << RealtimeAudioError::Kind::permissionDenied
                                 << VoiceBridgeModelPhase::unavailable << QString();
        QTest::newRow("engine") << RealtimeAudioError::Kind::engineStart << VoiceBridgeModelPhase::failed
                                << u"The audio engine could not start."_s;
    }

    void microphoneProblemsAtStart()
    {
        QFETCH(RealtimeAudioError::Kind, error);
        QFETCH(VoiceBridgeModelPhase, phase);
        QFETCH(QString, message);
        m_audio->startError = error;
        enableVoice();
        makeModel();
        await(m_model->start());
        QCOMPARE(m_model->phase(), phase);
        QCOMPARE(m_model->failureMessage(), message);
        // The connection was already open when the audio failed, so it has to be closed again.
        QTRY_COMPARE(m_server->disconnections, 1);
    }

    void theKeyAppearsInNoLogAndNoMessage()
    {
        // Static because a Qt message handler is a plain function pointer: the lambda may capture
        // nothing, but it can reach a static variable.
        static QStringList messages;
        messages.clear();
        EnvironmentOverride showPrivate("LUMVARDE_LOG_PRIVATE", "1");
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
                messages.append(QString::fromUtf8(context.category) + u' ' + message);
            });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        QLoggingCategory::setFilterRules(u"lumvarde.*=true"_s);
        const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        QStringList shown;

        SilentServer refusing;
        // Sent once the request's header is complete, so the client has handed over its key before
        // it is refused.
        refusing.reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
        enableVoice();
        makeModel({.base = refusing.base()});
        await(m_model->start());
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        shown << m_model->failureMessage();
        // Proves that the key really went out with the request; otherwise its absence from the log
        // would mean little.
        QVERIFY(refusing.request.contains(bridgeTestKey.toUtf8()));

        makeModel();
        await(m_model->start());
        QCOMPARE(m_model->phase(), VoiceBridgeModelPhase::listening);
        m_server->play(R"({"type":"unknown.event"})");
        m_server->play(
            R"({"type":"error","error":{"code":"invalid_api_key","message":"Incorrect API key"}})");
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        shown << m_model->failureMessage();

        await(m_model->start());
        QTRY_VERIFY(m_server->clientOpen());
        m_server->abortClient();
        QTRY_COMPARE(m_model->phase(), VoiceBridgeModelPhase::failed);
        shown << m_model->failureMessage();

        // With no line captured, the loop below would pass without having checked the log.
        QVERIFY(!messages.isEmpty());
        // The log lines and the three failure messages are searched together. The second pattern
        // is the end of the key and also catches a shortened form of it.
        for (const QString &line : std::as_const(messages) + shown)
            QVERIFY2(!line.contains(bridgeTestKey) && !line.contains(u"SECRET"_s),
                     "a log line or message names the key");
    }
};

// The class is declared in a source file, so its meta-object code, through which Qt Test finds the
// slots, comes in with the .moc include below.
LUMVARDE_TEST(VoiceBridgeModelTest)
#include "VoiceBridgeModelTest.moc"
