/*
 * Tests the gate that assistant requests pass: whether a request may go out, and whether its
 * answer may still be used after permissions have changed. The tests share one permissions object
 * and one network manager, and init resets the permissions so that each test grants just what it
 * needs. Rule tests call the check directly, run tests pass small coroutines through transport or
 * run, and HTTP tests send through the post helper to loopback servers and look at what arrived. A
 * refusal surfaces as OperationCancelled, which the two refused helpers turn into a bool.
 */
#include "FakePermissions.h"
#include "LoopbackHttpServer.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "execution/EngineError.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a view of the signal connections. It has to be a subclass because
// QObject::isSignalConnected is protected.
class ObservedPermissions : public FakePermissions
{
public:
    // Whether a gated run still listens for changes.
    [[nodiscard]] bool observed() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&AssistantPermissions::changed));
    }
};

// Only OperationCancelled counts as a refusal. Other exceptions pass through and fail the test, so
// a wrong kind of error cannot be mistaken for one.
bool refused(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OperationCancelled &) {
        return true;
    }
    return false;
}

// The same for a coroutine. The task is moved in and used up, and its value is dropped. The call
// that creates the task runs before this function is entered, so a refusal is caught here only if
// it arrives through the task.
template <typename T> bool refusedTask(QCoro::Task<T> &&task)
{
    try {
        (void)await(std::move(task));
    } catch (const OperationCancelled &) {
        return true;
    }
    return false;
}

} // namespace

class SendGateTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test runs all tests on one object, so a change made here would carry over into the next
    // test without init.
    ObservedPermissions m_permissions;
    QNetworkAccessManager m_network;

    // A fresh context with nothing but the permissions set; tests add a scope, a cancellation or a
    // redaction check on top.
    AssistantSendContext context()
    {
        AssistantSendContext context;
        context.permissions = &m_permissions;
        return context;
    }

    // Sends a small fixed JSON body through the gate and returns the gate's own task, so errors
    // reach whoever awaits it. The caller states onDevice and it is not derived from the URL,
    // which lets a test treat a loopback server as if it were elsewhere. The Authorization header
    // is set only when a value is given.
    QCoro::Task<AssistantHTTPReply> post(AssistantSendContext caller, const QByteArray &url,
                                         const AssistantDestination &destination, bool onDevice,
                                         QByteArray authorization = {})
    {
        QNetworkRequest request{QUrl(QString::fromLatin1(url))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        return AssistantSendGate::sendHTTP(std::move(caller), &m_network, request, "POST", "{\"q\":1}",
                                           destination, onDevice, false);
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each data row, so no consent or destination
    // is left from the one before. Tests for another provider must select it themselves after
    // this.
    void init()
    {
        m_permissions.consent.clear();
        m_permissions.frames = false;
        m_permissions.selected = u"local"_s;
        m_permissions.current.clear();
    }

    void checkRules_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("sendsImages");
        QTest::addColumn<bool>("frames");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("scope"); // "", "same", "other", "none", "denied"
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("passes");
        const QString cloud = u"https://api.example.com:443"_s;
        // On this computer no consent is needed; the next two rows show that elsewhere the consent
        // entry makes the difference.
        QTest::newRow("on device, no consent") << u"http://127.0.0.1:1234"_s << true << false << false
                                               << false << false << QString() << false << true;
        QTest::newRow("off device, no consent")
            << cloud << false << false << false << false << false << QString() << false << false;
        QTest::newRow("off device, consent")
            << cloud << false << false << false << false << true << QString() << false << true;
        // On device and with consent, yet refused: an invalid origin is turned down whatever else
        // is granted.
        QTest::newRow("invalid on device")
            << u"invalid"_s << true << false << false << false << true << QString() << false << false;
        // Images are announced in two ways, by the argument of the check here and by the context
        // in the next row. Either one alone makes the frames permission necessary.
        QTest::newRow("images without frames")
            << cloud << false << true << false << false << true << QString() << false << false;
        QTest::newRow("task sends images without frames")
            << cloud << false << false << true << false << true << QString() << false << false;
        QTest::newRow("task sends images with frames")
            << cloud << false << false << true << true << true << QString() << false << true;
        // Without images the missing frames permission does not matter.
        QTest::newRow("no images, frames not asked")
            << cloud << false << false << false << false << true << QString() << false << true;
        // A scope is a further condition on top of consent. This row and the next three all have
        // consent, so the scope alone decides between them.
        QTest::newRow("scope on this destination")
            << cloud << false << false << false << false << true << u"same"_s << false << true;
        QTest::newRow("scope elsewhere")
            << cloud << false << false << false << false << true << u"other"_s << false << false;
        QTest::newRow("scope without destination")
            << cloud << false << false << false << false << true << u"none"_s << false << false;
        QTest::newRow("scope not permitted")
            << cloud << false << false << false << false << true << u"denied"_s << false << false;
        // The same on-device send as in the first row, which passes there; the cancelled token is
        // what stops it.
        QTest::newRow("cancelled") << u"http://127.0.0.1:1234"_s << true << false << false << false << false
                                   << QString() << true << false;
    }

    void checkRules()
    {
        QFETCH(QString, origin);
        QFETCH(bool, onDevice);
        QFETCH(bool, images);
        QFETCH(bool, sendsImages);
        QFETCH(bool, frames);
        QFETCH(bool, consent);
        QFETCH(QString, scope);
        QFETCH(bool, cancelled);
        QFETCH(bool, passes);

        // The provider is "local" in all rows, even for the cloud origin, so the outcome depends
        // on the origin and the flags and not on the provider's name.
        const AssistantDestination destination{u"local"_s, origin};
        m_permissions.frames = frames;
        // Consent is stored under the destination's key, so it covers this provider at this
        // origin.
        if (consent)
            m_permissions.consent = {destination.key()};
        AssistantSendContext ctx = context();
        ctx.sendsImages = sendsImages;
        // An empty column leaves the scope unset, so those rows test the other rules alone.
        if (!scope.isEmpty()) {
            ctx.scope =
                AssistantSendScope{&m_permissions,
                                   [=]() -> std::optional<AssistantDestination> {
                                       if (scope == u"none"_s)
                                           return std::nullopt;
                                       if (scope == u"other"_s)
                                           return AssistantDestination{u"local"_s, u"http://other:80"_s};
                                       // Reached for "same" and also for "denied", so in the
                                       // denied row the destination matches and only the second
                                       // callback refuses.
                                       return destination;
                                   },
                                   [=] { return scope != u"denied"_s; }};
        }
        if (cancelled)
            ctx.cancellation.cancel();
        QCOMPARE(!refused([&] { AssistantSendGate::check(ctx, destination, onDevice, images); }), passes);
    }

    void noPermissionsRefuse()
    {
        // A context without permissions must be refused even for a destination on this computer,
        // which would otherwise need no consent.
        QVERIFY(refused([] {
            AssistantSendGate::check({}, {u"local"_s, u"http://127.0.0.1:80"_s}, true, false);
        }));
    }

    void anotherHostNeedsItsOwnEntry()
    {
        const QString local = u"http://127.0.0.1:1234/v1"_s;
        const auto here = AssistantDestination::endpoint(local, u"local"_s);
        QVERIFY(AssistantDestination::isThisMacURL(local));
        QVERIFY(!refused([&] { AssistantSendGate::check(context(), here, true, false); }));

        const QString remote = u"http://192.0.2.7:1234/v1"_s;
        const auto there = AssistantDestination::endpoint(remote, u"local"_s);
        const bool onDevice = AssistantDestination::isThisMacURL(remote);
        QVERIFY(!onDevice);
        QVERIFY(refused([&] { AssistantSendGate::check(context(), there, onDevice, false); }));
        // Consent for this computer must not carry over: provider, scheme and port are the same,
        // and only the host differs.
        m_permissions.consent = {here.key()};
        QVERIFY(refused([&] { AssistantSendGate::check(context(), there, onDevice, false); }));
        // Written out instead of taken from key(), which pins the stored form: a prefix, the
        // provider and the origin, without the "/v1" path. If that form changed, entries saved
        // earlier would no longer match.
        m_permissions.consent = {u"v4|local|http://192.0.2.7:1234"_s};
        QVERIFY(!refused([&] { AssistantSendGate::check(context(), there, onDevice, false); }));
    }

    void checkBeforeSendAsksTheRedactionCheck()
    {
        AssistantSendContext ctx = context();
        ctx.dumpRedactions = [] {
            throw EngineError::appRefusal(u"translate_captions"_s,
                                          u"The captions belong to an earlier cut."_s);
        };
        const AssistantDestination destination{u"local"_s, u"http://127.0.0.1:80"_s};
        // The plain check must not call the redaction hook, or its error would end the test here.
        // Only checkBeforeSend calls it, and the hook's own error has to come through and not be
        // turned into a refusal.
        AssistantSendGate::check(ctx, destination, true, false);
        QVERIFY_THROWS_EXCEPTION(EngineError,
                                 AssistantSendGate::checkBeforeSend(ctx, destination, true, false));
    }

    void transportFollowsTheSelectedAssistant()
    {
        const AssistantDestination codex{u"codex"_s, u"codex"_s};
        m_permissions.consent = {codex.key()};
        // Consent for codex is given in both calls, so the selected provider alone decides between
        // the refusal and the 7.
        m_permissions.selected = u"claude"_s;
        const auto operation = [](AssistantSendContext) -> QCoro::Task<int> { co_return 7; };
        QVERIFY(refusedTask(AssistantSendGate::transport<int>(context(), codex, false, false, operation)));
        m_permissions.selected = u"codex"_s;
        QCOMPARE(await(AssistantSendGate::transport<int>(context(), codex, false, false, operation)), 7);
        // A finished run must have dropped its connection to the permissions.
        QVERIFY(!m_permissions.observed());
    }

    void refusedRunNeverStartsItsOperation()
    {
        const AssistantDestination claude{u"claude"_s, u"claude"_s};
        m_permissions.consent = {claude.key()};
        bool started = false;
        // Consent is there and the last check says yes, but the run has no current destination,
        // which is enough to refuse it.
        AssistantSendRun run{
            claude, false, false, &m_permissions, [] { return std::nullopt; }, [] { return true; }, {}};
        QVERIFY(refusedTask(
            AssistantSendGate::run<int>(context(), run, [&](AssistantSendContext) -> QCoro::Task<int> {
                // Set first thing in the operation, so it shows whether the body was entered at
                // all and not just whether its result was dropped.
                started = true;
                co_return 1;
            })));
        QVERIFY(!started);
    }

    void errorAfterWithdrawalBecomesTheRefusal()
    {
        const AssistantDestination claude{u"claude"_s, u"claude"_s};
        m_permissions.selected = u"claude"_s;
        m_permissions.consent = {claude.key()};
        // Makes an operation that ends in a timeout either way; the flag decides whether consent
        // is withdrawn just before.
        const auto failing = [this](bool withdraw) {
            return [this, withdraw](AssistantSendContext) -> QCoro::Task<int> {
                if (withdraw)
                    m_permissions.setConsent({});
                throw BrainError::timedOut(90);
                // Not reached, but needed: co_return makes the lambda a coroutine, so the error
                // travels through the task and is not thrown by the call itself.
                co_return 0;
            };
        };
        // With consent intact the timeout reaches the caller unchanged. After the withdrawal the
        // same timeout has to give way to the refusal.
        QVERIFY_THROWS_EXCEPTION(BrainError, await(AssistantSendGate::transport<int>(context(), claude, false,
                                                                                     false, failing(false))));
        QVERIFY(
            refusedTask(AssistantSendGate::transport<int>(context(), claude, false, false, failing(true))));
        QVERIFY(!m_permissions.observed());
    }

    void unrelatedChangeKeepsTheRun()
    {
        const AssistantDestination claude{u"claude"_s, u"claude"_s};
        m_permissions.selected = u"claude"_s;
        m_permissions.consent = {claude.key()};
        CancellationToken handle;
        // Built separately from running it, so that onStarted can be set before the start.
        AssistantSendRun run = AssistantSendGate::transportRun(context(), claude, false, false);
        // Keeps the run's token, so the test can ask afterwards whether the run was cancelled
        // along the way.
        run.onStarted = [&](const CancellationToken &token) { handle = token; };
        const int value = await(
            AssistantSendGate::run<int>(context(), run, [this](AssistantSendContext) -> QCoro::Task<int> {
                // Both changes happen while the run is active, but neither concerns it: it sends
                // no images, and the new destination belongs to another provider.
                m_permissions.setFrames(true);
                m_permissions.setCurrent(u"imagegen"_s, {u"imagegen"_s, u"https://img.example:443"_s});
                co_return 3;
            }));
        QCOMPARE(value, 3);
        QVERIFY(!handle.isCancelled());
    }

    void withdrawingConsentCancelsAHeldRequest()
    {
        LoopbackHttpServer server;
        // The server takes the request but holds back its answer, so the run is still waiting when
        // consent is withdrawn.
        server.hold = true;
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.selected = u"local"_s;
        m_permissions.current.insert(u"local"_s, destination);
        m_permissions.consent = {destination.key()};
        // Must exist before the request is sent, or the signal could come before anyone counts it.
        QSignalSpy received(&server, &LoopbackHttpServer::requestReceived);
        // Sent as if the endpoint were elsewhere, so the consent entry is what lets it through.
        auto task = post(context(), server.url("/v1/chat/completions"), destination, false);
        QVERIFY(test::awaitSignal(received));
        QVERIFY(m_permissions.observed());
        // Goes through the setter while the run is listening. The run has to react to the change,
        // because the held server gives it no answer to wake up on.
        m_permissions.setConsent({});
        QVERIFY(refusedTask(std::move(task)));
        QVERIFY(!m_permissions.observed());
        server.release();
    }

    void answerAfterWithdrawalIsDropped()
    {
        LoopbackHttpServer server;
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        m_permissions.consent = {destination.key()};
        AssistantSendRun run = AssistantSendGate::transportRun(context(), destination, false, false);
        // The operation clears the consent field directly, which emits no changed signal. The run
        // can therefore notice the loss only by checking again once the operation has returned.
        QVERIFY(refusedTask(
            AssistantSendGate::run<int>(context(), run, [&](AssistantSendContext inner) -> QCoro::Task<int> {
                auto request = post(inner, server.url("/v1"), destination, false);
                const auto reply = co_await std::move(request);
                // The answer is here; the permission goes before the run hands it back.
                m_permissions.consent.clear();
                co_return reply.statusCode;
            })));
        // The request did go out once, so the refusal concerns the answer and not the sending.
        QCOMPARE(server.requests().size(), 1);
    }

    void redirectIsReturnedNotFollowed()
    {
        LoopbackHttpServer target;
        LoopbackHttpServer server;
        server.status = 302;
        server.reason = "Found";
        // Points at the second server, whose connection count shows whether the redirect was
        // followed.
        server.headers = {{"Location", target.url("/stolen")}};
        server.body = "moved";
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        // Sent with an Authorization header, which a followed redirect could carry to an origin
        // the user never agreed to.
        const auto reply =
            await(post(context(), server.url("/v1/chat/completions"), destination, true, "Bearer sk-1"));
        QCOMPARE(reply.statusCode, 302);
        QCOMPARE(reply.body, QByteArray("moved"));
        // The server sends "Location" and the lookup uses lower case, so header names must match
        // without regard to case.
        QCOMPARE(reply.header("location"), target.url("/stolen"));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().front().head.startsWith("POST /v1/chat/completions"));
        QCOMPARE(server.requests().front().body, QByteArray("{\"q\":1}"));
        QCOMPARE(target.connections(), 0);
    }

    // An error status is still an answer: the caller gets the status and body to read, and nothing
    // is thrown. Only a request that gets no HTTP answer becomes a transport error, as in
    // networkFailureIsATransportError.
    void errorStatusIsAReply()
    {
        LoopbackHttpServer server;
        server.status = 500;
        server.reason = "Internal Server Error";
        server.body = "boom";
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        const auto reply = await(post(context(), server.url("/v1"), destination, true));
        QCOMPARE(reply.statusCode, 500);
        QCOMPARE(reply.body, QByteArray("boom"));
    }

    void urlMustMatchItsDestination()
    {
        LoopbackHttpServer server;
        // Same port, but the host is spelled differently from the one in the server's URL. Origins
        // are compared as written and not by where they lead, so the request is refused before a
        // connection is made.
        const QString origin = u"http://localhost:"_s + QString::number(server.port());
        const AssistantDestination other{u"local"_s, origin};
        m_permissions.current.insert(u"local"_s, other);
        QVERIFY(refusedTask(post(context(), server.url("/v1/chat/completions"), other, true)));
        QCOMPARE(server.connections(), 0);
    }

    void cancelledBeforeStartSendsNothing()
    {
        LoopbackHttpServer server;
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        AssistantSendContext ctx = context();
        // Cancelled before the send, so the gate has to look at the token before it opens a
        // connection.
        ctx.cancellation.cancel();
        QVERIFY(refusedTask(post(ctx, server.url("/v1"), destination, true)));
        QCOMPARE(server.connections(), 0);
    }

    void callerCancellationStopsTheRequest()
    {
        LoopbackHttpServer server;
        server.hold = true;
        const auto destination =
            AssistantDestination::endpoint(QString::fromLatin1(server.url()), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        AssistantSendContext ctx = context();
        QSignalSpy received(&server, &LoopbackHttpServer::requestReceived);
        // The context is passed by value, so cancelling the original below works only because
        // copies of a token share their state. Consent and permissions stay as they were, which
        // leaves the token as the sole reason for the refusal.
        auto task = post(ctx, server.url("/v1"), destination, true);
        QVERIFY(test::awaitSignal(received));
        ctx.cancellation.cancel();
        QVERIFY(refusedTask(std::move(task)));
        server.release();
    }

    void keyNeverGoesOverPlainHttpElsewhere()
    {
        // The host lies in a range reserved for documentation, so no real server is meant to
        // answer there.
        const QString url = u"http://192.0.2.7:9/v1/chat/completions"_s;
        const auto destination = AssistantDestination::endpoint(url, u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        // Consent and the current destination are both in place, so the key over plain HTTP to
        // another computer is the only thing left to object to.
        m_permissions.consent = {destination.key()};
        try {
            (void)await(post(context(), url.toLatin1(), destination, false, "Bearer sk-secret"));
            QFAIL("the request was sent");
        } catch (const BrainError &error) {
            // This case has an error kind of its own and is not a plain refusal, so the caller can
            // explain what is wrong.
            QCOMPARE(error.kind(), BrainError::Kind::insecureEndpoint);
            QVERIFY(error.description().contains(u"http://192.0.2.7:9"_s));
            // The message may name the origin but must never repeat the key.
            QVERIFY(!error.description().contains(u"sk-secret"_s));
        }
    }

    void networkFailureIsATransportError()
    {
        quint16 port = 0;
        {
            // Takes a free port from the system and gives it up when the block ends, so the URL
            // below points at a port where nothing listens.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + "/v1";
        const auto destination = AssistantDestination::endpoint(QString::fromLatin1(url), u"local"_s);
        m_permissions.current.insert(u"local"_s, destination);
        // A failed connection must be told apart from a refusal, so it arrives as its own error
        // type and not as OperationCancelled.
        QVERIFY_THROWS_EXCEPTION(AssistantTransportError, await(post(context(), url, destination, true)));
    }
};

LUMVARDE_TEST(SendGateTest)
#include "SendGateTest.moc"
