/*
 * Exercises the OpenAI-compatible adapter against a loopback server, and checks what it refuses to
 * send as closely as what it sends. A test starts with a fresh server and cleared consent, builds
 * an adapter, usually through local() or cloud(), and passes select(adapter) so that the adapter's
 * destination is the current one. It then awaits the task, or turns the exception into a value
 * with brainErrorOf() or cancelled(), and reads the server's recorded requests or connection
 * count. Prompts, labels and copy routes are checked directly, without a request.
 */
#include "FakePermissions.h"
#include "ForeignListener.h"
#include "LoopbackHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/BrainError.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "assistant/PublishCopyRoute.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Wraps `content` in a minimal chat completion. The content is a string within the answer, so JSON
// in it is escaped by dump(). A null content can't be made this way, which is why its row spells
// out the body.
QByteArray chatAnswer(const std::string &content)
{
    nlohmann::json answer{{"id", "x"},
                          {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return QByteArray::fromStdString(answer.dump());
}

nlohmann::json bodyOf(const LoopbackHttpServer::Request &request)
{
    return nlohmann::json::parse(request.body.toStdString());
}

// Runs the task to its end and hands back the BrainError it threw. Exceptions of other types are
// not caught here.
template <typename T> BrainError brainErrorOf(QCoro::Task<T> &&task)
{
    try {
        (void)await(std::move(task));
    } catch (const BrainError &error) {
        return error;
    }
    // qFail records the failure but does not leave the test function, so a placeholder is returned
    // and the caller's comparisons still run.
    QTest::qFail("no BrainError", __FILE__, __LINE__);
    return BrainError::notImplemented(u"none"_s);
}

// True only for OperationCancelled, which is how a send without permission ends in these tests; a
// normal finish gives false, and other exceptions pass through.
template <typename T> bool cancelled(QCoro::Task<T> &&task)
{
    try {
        (void)await(std::move(task));
    } catch (const OperationCancelled &) {
        return true;
    }
    return false;
}

} // namespace

class OpenAICompatibleAdapterTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class and handed out by address in select(), so a change made
    // while a request is under way can still affect that request.
    FakePermissions m_permissions;
    LoopbackHttpServer *m_server = nullptr;
    TempDir m_dir;

    QString baseURL() const { return QString::fromLatin1(m_server->url("/v1")); }

    // Takes the options that lmStudio() fills in, sets the key and builds the adapter again. The
    // two model names show which one a request used: gemma-4 for text, qwen3-vl for judging
    // pictures.
    OpenAICompatibleAdapter local(std::optional<QString> key = std::nullopt)
    {
        OpenAICompatibleAdapter::Options options =
            OpenAICompatibleAdapter::lmStudio(u"gemma-4"_s, baseURL(), u"qwen3-vl"_s, u"de"_s).options();
        options.apiKey = std::move(key);
        return OpenAICompatibleAdapter(options);
    }

    // The cloud flavour pointed at the loopback server. With isLocalFlavor off it counts as cloud
    // in spite of the address, so the key and consent rules can be tested on this computer.
    OpenAICompatibleAdapter cloud(std::optional<QString> key, double timeout = 90)
    {
        OpenAICompatibleAdapter::Options options;
        options.baseURL = baseURL();
        options.model = u"m"_s;
        options.apiKey = std::move(key);
        options.displayName = u"Cloud"_s;
        options.isLocalFlavor = false;
        options.timeoutSeconds = timeout;
        return OpenAICompatibleAdapter(options);
    }

    // The adapter's destination is the selected one, as the settings would have it.
    AssistantSendContext select(const OpenAICompatibleAdapter &adapter)
    {
        const AssistantDestination destination = adapter.consentDestination();
        // Both entries are needed: `selected` names the provider and `current` maps it to this
        // destination. Without the mapping, selectedDestination() would give the provider paired
        // with itself. Consent is not touched, so a test that needs it adds the key itself.
        m_permissions.selected = destination.provider;
        m_permissions.current.insert(destination.provider, destination);
        AssistantSendContext context;
        context.permissions = &m_permissions;
        return context;
    }

    QString frame(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    // Runs before each test and each data row, so recorded requests and the connection count start
    // from zero. `selected` keeps its last value until select() writes it again.
    void init()
    {
        m_server = new LoopbackHttpServer;
        m_server->body = chatAnswer("{\"ok\": true}");
        m_permissions.consent.clear();
        m_permissions.frames = false;
        m_permissions.current.clear();
    }
    void cleanup() { delete m_server; }

    void completeJSONSendsTheSchemaAndAsksForAnObject()
    {
        // Succeeds with an empty consent list, because this adapter's loopback address counts as
        // on this computer.
        const auto adapter = local();
        const QString answer =
            await(adapter.completeJSON(select(adapter), u"Sag hallo"_s, u"{\"type\":\"object\"}"_s));
        QCOMPARE(answer, u"{\"ok\": true}"_s);
        QCOMPARE(m_server->requests().size(), 1);
        const auto &request = m_server->requests().first();
        QCOMPARE(request.method(), QByteArray("POST"));
        QCOMPARE(request.path(), QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
        const auto body = bodyOf(request);
        QVERIFY(body["model"] == "gemma-4");
        // The format asks only for some JSON object; the schema itself travels as text in the
        // system message.
        QVERIFY(body["response_format"] == (nlohmann::json{{"type", "json_object"}}));
        QVERIFY(body["messages"] ==
                (nlohmann::json{{{"role", "system"},
                                 {"content", "Return JSON matching this schema: {\"type\":\"object\"}"}},
                                {{"role", "user"}, {"content", "Sag hallo"}}}));
    }

    void aKeyIsSentAsBearerInEitherFlavour()
    {
        const auto adapter = local(u"sk-local"_s);
        (void)await(adapter.completeJSON(select(adapter), u"p"_s, u"{}"_s));
        QCOMPARE(m_server->requests().first().header("Authorization"), QByteArray("Bearer sk-local"));
    }

    void sparWithoutPicturesLeavesTheFormatOut()
    {
        const auto adapter = local();
        // The prompt rounds both durations: 125.5 becomes 126 and 80.4 becomes 80. It is compared
        // with the adapter's own builder and then with literal text, so a change in the builder
        // shows too.
        BrainNarrationInput input{u"Clip"_s, u"standard"_s, 125.5, 80.4, 7, std::nullopt};
        (void)await(adapter.spar(select(adapter), u"Warum?"_s, input));
        const auto body = bodyOf(m_server->requests().first());
        QVERIFY(!body.contains("response_format"));
        QVERIFY(body["messages"][0]["content"] ==
                OpenAICompatibleAdapter::sparringSystemPrompt(input, u"de"_s).toStdString());
        QVERIFY(body["messages"][0]["content"].get<std::string>().find(
                    "Grad standard, 7 Schnitte, Restdauer 80 s "
                    "von 126 s") != std::string::npos);
    }

    void answersMapToErrors_data()
    {
        // An empty `text` means that the row does not check the text. `code` is the HTTP status
        // for nonZeroExit and 0 for decodeFailed.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const int decode = int(BrainError::Kind::decodeFailed);
        const int exit = int(BrainError::Kind::nonZeroExit);
        // The expected text comes from safeDiagnostic() itself, so it fixes only that the adapter
        // applies it. That the token stays out of diagnosticDescription() is checked at the end of
        // the test.
        QTest::newRow("500 with a text body")
            << 500 << QByteArray("upstream secret-token-123 exploded") << exit << 500
            << BrainError::safeDiagnostic(u"upstream secret-token-123 exploded"_s, QString());
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"bad key\"}") << exit << 401 << QString();
        // No choices and an empty content are reported as an empty answer; a null content and a
        // body that is not JSON are reported as a wrong format.
        QTest::newRow("no choices") << 200 << QByteArray("{\"choices\": []}") << decode << 0
                                    << u"leere Assistant-Antwort"_s;
        QTest::newRow("empty content")
            << 200 << chatAnswer("") << decode << 0 << u"leere Assistant-Antwort"_s;
        QTest::newRow("null content")
            << 200 << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":null}}]})") << decode
            << 0 << u"The assistant returned an unexpected response format."_s;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << decode << 0
                                  << u"The assistant returned an unexpected response format."_s;
        // The brackets balance, so this is well-formed JSON of extreme depth, which has to end in
        // an ordinary error and not exhaust the stack.
        QTest::newRow("nested 80,000 levels deep")
            << 200 << QByteArray(R"({"choices":)") + QByteArray(80000, '[') + QByteArray(80000, ']') + "}"
            << decode << 0 << u"The assistant returned an unexpected response format."_s;
    }
    void answersMapToErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, text);
        m_server->status = status;
        m_server->body = body;
        const auto adapter = local();
        const BrainError error = brainErrorOf(adapter.completeJSON(select(adapter), u"p"_s, u"{}"_s));
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.code(), code);
        if (!text.isEmpty())
            QCOMPARE(error.text(), text);
        QVERIFY(!error.diagnosticDescription().contains(u"secret-token-123"_s));
    }

    void aRedirectIsNotFollowed()
    {
        // A live server as the target makes its connection count meaningful: following the
        // redirect would raise it to 1. The 302 itself is reported like the failed statuses above.
        LoopbackHttpServer second;
        m_server->status = 302;
        m_server->headers = {{"Location", second.url("/v1/chat/completions")}};
        const auto adapter = local();
        const BrainError error = brainErrorOf(adapter.completeJSON(select(adapter), u"p"_s, u"{}"_s));
        QCOMPARE(error.kind(), BrainError::Kind::nonZeroExit);
        QCOMPARE(error.code(), 302);
        QCOMPARE(second.connections(), 0);
    }

    void theCloudFlavourNeedsAKey()
    {
        // No consent is given either, yet the result is missingAPIKey and not a cancellation, so
        // the key is checked before consent.
        const auto adapter = cloud(u""_s);
        const BrainError error = brainErrorOf(adapter.completeJSON(select(adapter), u"p"_s, u"{}"_s));
        QCOMPARE(error.kind(), BrainError::Kind::missingAPIKey);
        QCOMPARE(await(adapter.readiness()), BrainReadiness::needsKey());
        // Readiness in this flavour needs neither consent nor a request; the count of 0 below
        // covers this call too.
        QCOMPARE(await(cloud(u"k"_s).readiness()), BrainReadiness::ready());
        QCOMPARE(m_server->connections(), 0);
    }

    void theCloudFlavourNeedsConsent()
    {
        const auto adapter = cloud(u"k"_s);
        QCOMPARE(adapter.egress(), BrainEgress::cloud(u"openrouter"_s));
        const AssistantSendContext context = select(adapter);
        // The same context serves before and after consent is added, so permissions are read at
        // the time of the send and not when the context is made.
        QVERIFY(cancelled(adapter.completeJSON(context, u"p"_s, u"{}"_s)));
        QCOMPARE(m_server->connections(), 0);
        m_permissions.consent = {adapter.consentDestination().key()};
        QCOMPARE(await(adapter.completeJSON(context, u"p"_s, u"{}"_s)), u"{\"ok\": true}"_s);
    }

    // The local flavour at a loopback port another account listens on is not on this computer:
    // it needs consent, and without it nothing is sent there.
    void aLoopbackServerOfAnotherAccountNeedsConsent()
    {
        if (!ForeignListener::possible())
            QSKIP("Listening as a second account needs root");
        const ForeignListener foreign;
        QVERIFY(foreign.port() != 0);
        const QString base = u"http://127.0.0.1:%1/v1"_s.arg(foreign.port());
        const OpenAICompatibleAdapter adapter(
            OpenAICompatibleAdapter::lmStudio(u"gemma-4"_s, base, u"qwen3-vl"_s, u"de"_s).options());
        // The address alone looks local, so the result also has to depend on who is listening
        // there. The provider stays "local" while the egress becomes cloud.
        QVERIFY(!adapter.isOnDevice());
        QCOMPARE(adapter.egress(), BrainEgress::cloud(u"local"_s));
        QVERIFY(cancelled(adapter.completeJSON(select(adapter), u"p"_s, u"{}"_s)));
        // Our own server at the default kind of address stays on this computer.
        QVERIFY(local().isOnDevice());
    }

    void consentWithdrawnWhileTheAnswerIsHeldDropsIt()
    {
        m_server->hold = true;
        const auto adapter = cloud(u"k"_s);
        const AssistantSendContext context = select(adapter);
        m_permissions.consent = {adapter.consentDestination().key()};
        QSignalSpy received(m_server, &LoopbackHttpServer::requestReceived);
        // Runs once the request is parked. The order matters: consent goes first and the answer
        // second, so the answer reaches an adapter that may no longer use it.
        connect(m_server, &LoopbackHttpServer::requestReceived, this, [this] {
            m_permissions.setConsent({});
            m_server->release();
        });
        QVERIFY(cancelled(adapter.completeJSON(context, u"p"_s, u"{}"_s)));
        // One received request shows that the cancellation came after sending and not from the
        // consent check before it.
        QCOMPARE(received.size(), 1);
    }

    void aSilentServerTimesOut()
    {
        // Never released, so the timeout has to end the request. Consent is given below because
        // without it the send would be cancelled first.
        m_server->hold = true;
        const auto adapter = cloud(u"k"_s, 0.3);
        const AssistantSendContext context = select(adapter);
        m_permissions.consent = {adapter.consentDestination().key()};
        const BrainError error = brainErrorOf(adapter.completeJSON(context, u"p"_s, u"{}"_s));
        QCOMPARE(error.kind(), BrainError::Kind::timedOut);
        QCOMPARE(error.seconds(), 0.3);
    }

    void readinessProbesOnlyALoopbackEndpoint()
    {
        m_server->routes.insert("/v1/models", {200, "{\"data\":[]}", {}});
        QCOMPARE(await(local().readiness()), BrainReadiness::ready());
        QCOMPARE(m_server->requests().last().path(), QByteArray("/v1/models"));
        QCOMPARE(m_server->requests().last().method(), QByteArray("GET"));

        // Replaces the route. A server that answers but has no models path is still reported as
        // unreachable.
        m_server->routes.insert("/v1/models", {404, "{}", {}});
        QCOMPARE(await(local().readiness()), BrainReadiness::unreachable());

        // Listening and closing again yields a port that was free a moment ago, so the probe
        // should meet a refused connection.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString gone = u"http://127.0.0.1:%1/v1"_s.arg(closed.serverPort());
        closed.close();
        QCOMPARE(await(OpenAICompatibleAdapter::lmStudio(u"m"_s, gone, {}, u"de"_s).readiness()),
                 BrainReadiness::unreachable());

        // An address from the range reserved for documentation. Its state is unknown, which is
        // kept apart from unreachable.
        const auto remote =
            OpenAICompatibleAdapter::lmStudio(u"m"_s, u"http://192.0.2.10:1234/v1"_s, {}, u"de"_s);
        QCOMPARE(await(remote.readiness()), BrainReadiness::unknown());
    }

    void labelsAndEgressFollowTheAddress()
    {
        // An empty model name shows as "?". A loopback address is labelled "Local", another one by
        // its host.
        const auto here =
            OpenAICompatibleAdapter::lmStudio(QString(), u"http://localhost:1234/v1"_s, {}, u"de"_s);
        QCOMPARE(here.displayName(), u"Local · ?"_s);
        QCOMPARE(here.egress(), BrainEgress::onDevice());
        // The destination keeps scheme, host and port and drops the /v1 path, so consent is not
        // tied to a path on the server.
        QCOMPARE(here.consentDestination(), (AssistantDestination{u"local"_s, u"http://localhost:1234"_s}));
        const auto there =
            OpenAICompatibleAdapter::lmStudio(u"m"_s, u"http://192.0.2.10:1234/v1"_s, {}, u"de"_s);
        QCOMPARE(there.displayName(), u"192.0.2.10 · m"_s);
        QCOMPARE(there.egress(), BrainEgress::cloud(u"local"_s));
    }

    void picturesNeverGoToAnotherComputer_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("host");
        QTest::newRow("another address") << u"http://192.0.2.10:1234/v1"_s << u"192.0.2.10"_s;
        // Both are reachable from other computers, whatever answers on them.
        QTest::newRow("a .local name") << u"http://studio.local:1234/v1"_s << u"studio.local"_s;
        QTest::newRow("any address") << u"http://0.0.0.0:1234/v1"_s << u"0.0.0.0"_s;
    }

    void picturesNeverGoToAnotherComputer()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, host);
        // Frame permission and consent are both granted and the picture file exists, so the
        // refusal has to come from the address.
        m_permissions.frames = true;
        const auto remote = OpenAICompatibleAdapter::lmStudio(u"m"_s, baseURL, {}, u"de"_s);
        m_permissions.consent = {remote.consentDestination().key()};
        const QList<VisionPause> pauses{{u"p1"_s, {frame(u"a.jpg"_s, "JPEG")}, u"ctx"_s}};
        const BrainError error = brainErrorOf(remote.judgePauses(select(remote), pauses));
        QCOMPARE(error.kind(), BrainError::Kind::frameEgressNotPermitted);
        QCOMPARE(error.text(), host);
        QVERIFY(error.description().contains(u"Frames are NOT sent (privacy)"_s));
        const BrainError spar = brainErrorOf(remote.spar(select(remote), u"q"_s, BrainNarrationInput{},
                                                         QList<QByteArray>{QByteArray("JPEG")}));
        QCOMPARE(spar.kind(), BrainError::Kind::frameEgressNotPermitted);
        // No pauses: nothing to check and nothing to send.
        QVERIFY(await(remote.judgePauses(select(remote), {})).isEmpty());
    }

    void judgingSendsTheFramesInOrderAsDataURLs()
    {
        m_permissions.frames = true;
        m_server->body = chatAnswer(R"({"verdicts": [{"pauseID": "p2", "keep": true, "reason": "Demo"}]})");
        const QString first = frame(u"1.jpg"_s, "one");
        const QString png = frame(u"2.png"_s, QByteArray("\x89PNG", 4));
        // p1 names a file that does not exist. Its picture is left out but the pause keeps its
        // line in the text, so three parts are sent: one text and the two pictures of p2 in their
        // given order.
        const QList<VisionPause> pauses{{u"p1"_s, {m_dir.filePath(u"missing.jpg"_s)}, u"äh"_s},
                                        {u"p2"_s, {first, png}, u"so"_s}};
        const auto adapter = local();
        const QList<VisionVerdict> verdicts = await(adapter.judgePauses(select(adapter), pauses));
        // The answer may cover fewer pauses than were sent; no verdict is made up for p1.
        QCOMPARE(verdicts, (QList<VisionVerdict>{{u"p2"_s, true, u"Demo"_s}}));
        const auto body = bodyOf(m_server->requests().first());
        QVERIFY(body["model"] == "qwen3-vl");
        QVERIFY(body["response_format"] == (nlohmann::json{{"type", "json_object"}}));
        QVERIFY(body["messages"][0]["content"] ==
                OpenAICompatibleAdapter::visionJudgeSystemPrompt(u"de"_s).toStdString());
        const auto &parts = body["messages"][1]["content"];
        QCOMPARE(parts.size(), size_t(3));
        QVERIFY(parts[0]["type"] == "text");
        QVERIFY(parts[0]["text"] == "Pausen (Keyframes folgen als Bilder):\nPause p1 — Kontext: \"äh\"\n"
                                    "Pause p2 — Kontext: \"so\"");
        QVERIFY(parts[1] == (nlohmann::json{{"type", "image_url"},
                                            {"image_url",
                                             {{"url", "data:image/jpeg;base64," +
                                                          QByteArray("one").toBase64().toStdString()}}}}));
        QVERIFY(parts[2]["image_url"]["url"] ==
                "data:image/jpeg;base64," + QByteArray("\x89PNG", 4).toBase64().toStdString());
    }

    void judgingWithoutTheFramePermissionIsRefused()
    {
        const auto adapter = local();
        // init() left `frames` false. Even a pause without pictures is refused, and as a
        // cancellation; frameEgressNotPermitted is the answer to a wrong address.
        QVERIFY(cancelled(adapter.judgePauses(select(adapter), {{u"p"_s, {}, u"c"_s}})));
        QCOMPARE(m_server->connections(), 0);
    }

    void narrationPromptsRoundSeconds()
    {
        BrainNarrationInput input{u"Clip"_s, u"standard"_s, 125.5, 80.4, 3, u""_s};
        const QString text = OpenAICompatibleAdapter::narrationUserPrompt(input);
        // The removed time is rounded from the exact difference, 125.5 - 80.4 = 45.1, to 45.
        // Subtracting the rounded figures would give 46.
        QVERIFY(text.contains(u"- Quelldauer: 126 s\n- Restdauer nach Schnitt: 80 s\n- Entfernt: 45 s\n"_s));
        QVERIFY(text.endsWith(u"- Anzahl Schnitte: 3\n- Hinweis: "_s));
        // Without a note its line is left out altogether. A remaining time above the source length
        // would give 125.5 - 200 = -74.5, which is shown as 0.
        input.note.reset();
        input.remainingDurationSeconds = 200;
        const QString without = OpenAICompatibleAdapter::narrationUserPrompt(input);
        QVERIFY(without.contains(u"- Entfernt: 0 s"_s));
        QVERIFY(without.endsWith(u"- Anzahl Schnitte: 3\n"_s));
    }

    void narrationMustBeABareObject()
    {
        // The code fence around the object is not stripped, so decoding fails on it.
        m_server->body = chatAnswer("```json\n{\"narration\": \"x\"}\n```");
        const auto adapter = local();
        // Has to be set before the call that logs the message; the test also fails if the message
        // does not come.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"narration could not be decoded"_s));
        const BrainError error = brainErrorOf(adapter.narrate(select(adapter), BrainNarrationInput{}));
        QCOMPARE(error.kind(), BrainError::Kind::decodeFailed);
        m_server->body = chatAnswer("{\"narration\": \"Kurz.\", \"highlights\": [\"a\"]}");
        const BrainNarration narration = await(adapter.narrate(select(adapter), BrainNarrationInput{}));
        QCOMPARE(narration.narration, u"Kurz."_s);
    }

    void copyRoutesDescribeTheirEndpoint_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("onDevice");
        QTest::newRow("OpenRouter") << u"https://OpenRouter.ai/api/v1"_s << u"OpenRouter · m"_s
                                    << u"openrouter"_s << false;
        // Provider "local" does not mean on this computer: another cloud host gets it too, and
        // `onDevice` is decided separately.
        QTest::newRow("another cloud")
            << u"https://llm.example.org/v1"_s << u"llm.example.org · m"_s << u"local"_s << false;
        QTest::newRow("this computer")
            << u"http://127.0.0.1:8080/v1"_s << u"127.0.0.1 · m"_s << u"local"_s << true;
        QTest::newRow("no host") << u"http:///v1"_s << u"Assistant · m"_s << u"local"_s << false;
    }
    void copyRoutesDescribeTheirEndpoint()
    {
        QFETCH(QString, url);
        QFETCH(QString, label);
        QFETCH(QString, provider);
        QFETCH(bool, onDevice);
        const PublishCopyRoute route = PublishCopyRoute::engineEndpoint(url, u"m"_s, std::nullopt);
        QCOMPARE(route.displayName(), label);
        QCOMPARE(route.consentDestination()->provider, provider);
        QCOMPARE(route.isOnDevice(), onDevice);
        QVERIFY(!PublishCopyRoute::none().consentDestination());
        // An app-generated route is on this computer here because the adapter it wraps has a
        // loopback address.
        const auto brain = std::make_shared<OpenAICompatibleAdapter>(
            OpenAICompatibleAdapter::lmStudio(u"m"_s, u"http://localhost:1/v1"_s, {}, u"de"_s));
        QVERIFY(PublishCopyRoute::appGenerated(brain).isOnDevice());
    }
};

LUMVARDE_TEST(OpenAICompatibleAdapterTest)
#include "OpenAICompatibleAdapterTest.moc"
