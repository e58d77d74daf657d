/*
 * Carries realtime voice events over a WebSocket. `connect()` opens a socket and suspends on a
 * small handshake queue, fed by the socket's signals, a timer and `epochEnded`; only if the first
 * outcome is `opened` does the socket become `m_current`. Received messages go into the
 * connection's frame queue, which `events()` hands to the reader, while `send()` checks an event
 * and writes it to the current socket. `m_generation` rises with each new epoch, so that a
 * `connect()` resuming late can tell it was overtaken. A socket that is refused, replaced or
 * closed from this side goes through `shutDown()`.
 */
#include "voice/WebSocketRealtimeTransport.h"

#include "assistant/AssistantDestination.h"
#include "execution/Run.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "voice/RealtimeEvents.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace lumvarde::voice {

namespace {

// How the wait for the opening handshake ended. Several sources may push a value, but `connect()`
// reads just one, so the earliest decides.
enum class Handshake { opened, failed, timedOut, superseded };

// Why a socket ended: its own error text, else the close code the service gave.
QString describeEnd(const QWebSocket *socket, bool closeFrameReceived = false)
{
    // A socket that has had no error reports UnknownSocketError, so its error text would explain
    // nothing. After a close frame the service's code says more than the socket's text.
    if (!closeFrameReceived && socket->error() != QAbstractSocket::UnknownSocketError &&
        !socket->errorString().isEmpty())
        return socket->errorString();
    //: Realtime connection closed by the service with a close code
    return QCoreApplication::translate("WebSocketRealtimeTransport",
                                       "The voice service closed the connection (code %1).")
        .arg(int(socket->closeCode()));
}

// The dash after "-preview" matters inside a name: "x-preview" and "x-preview-2" match,
// "x-previewer" does not.
bool needsBetaHeader(const QString &model)
{
    return model.endsWith(u"-preview"_s) || model.contains(u"-preview-"_s);
}

// None for text that is not JSON and also for valid JSON of another kind, such as an array, so
// callers can look up members straight away.
std::optional<json> parseObject(const QByteArray &data)
{
    json value = support::jsonread::parseOrDiscard(data);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

} // namespace

WebSocketRealtimeTransport::WebSocketRealtimeTransport(QObject *parent)
    : WebSocketRealtimeTransport(Options{}, parent)
{
}

WebSocketRealtimeTransport::WebSocketRealtimeTransport(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (m_options.base.isEmpty())
        m_options.base = defaultBase();
}

WebSocketRealtimeTransport::~WebSocketRealtimeTransport()
{
    // The sockets go with their parent; their queues end cleanly first, so no reader waits on.
    if (m_current.queue)
        m_current.queue->finish();
}

QUrl WebSocketRealtimeTransport::defaultBase()
{
    QUrl base;
    base.setScheme(u"wss"_s);
    // Only the host is taken over; a port or path in the endpoint constant does not carry into the
    // base.
    base.setHost(QUrl(QString::fromUtf16(assistant::AssistantEndpoint::voice)).host());
    return base;
}

std::optional<QUrl> WebSocketRealtimeTransport::address(const QString &model) const
{
    QUrl url = m_options.base;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"wss"_s && scheme != u"ws"_s))
        return std::nullopt;
    url.setPath(u"/v1/realtime"_s);
    // Encoding the name first keeps it a single value: "a&b=c" becomes "a%26b%3Dc" and cannot add
    // a parameter of its own.
    url.setQuery(u"model="_s + QString::fromLatin1(QUrl::toPercentEncoding(model)), QUrl::StrictMode);
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<> WebSocketRealtimeTransport::connect(VoiceCredential credential, QString model)
{
    // Thrown before the epoch changes, so a local credential leaves the current connection and a
    // pending `connect()` undisturbed.
    if (credential.kind == VoiceCredential::Kind::local)
        throw RealtimeTransportError(RealtimeTransportError::Kind::unsupportedCredential);
    // Older `connect()` calls count as overtaken from here on, and the signal wakes those still
    // waiting. The installed connection stays in use until the new socket has opened.
    ++m_generation;
    Q_EMIT epochEnded();
    const quint64 epoch = m_generation;
    const std::optional<QUrl> url = address(model);
    if (!url)
        throw RealtimeTransportError(RealtimeTransportError::Kind::badURL);

    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + credential.apiKey.toUtf8());
    if (needsBetaHeader(model))
        request.setRawHeader("OpenAI-Beta", "realtime=v1");

    // Taken before the wait because this object may be destroyed during it; no member may be read
    // afterwards until `alive.still()` has been checked.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QPointer<QWebSocket> socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Shared, because the handlers below and this coroutine both use them and either may outlast
    // the other.
    auto queue = std::make_shared<RealtimeFrameQueue>();
    auto handshake = std::make_shared<AsyncQueue<Handshake>>();
    auto opened = std::make_shared<bool>(false);

    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [queue](const QString &message) { queue->push(message.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [queue](const QByteArray &message) { queue->push(message); });
    QObject::connect(socket, &QWebSocket::connected, socket, [handshake, opened] {
        *opened = true;
        handshake->push(Handshake::opened);
    });
    // Only a close frame starts a closing handshake; a dropped connection goes without one.
    auto closeFrameReceived = std::make_shared<bool>(false);
    QObject::connect(socket, &QWebSocket::aboutToClose, socket,
                     [closeFrameReceived] { *closeFrameReceived = true; });
    QObject::connect(
        socket, &QWebSocket::disconnected, socket, [socket, queue, handshake, opened, closeFrameReceived] {
            // After a successful opening this value changes nothing, since `opened` was pushed
            // first. Before one, `connect()` reports the failure and finishes the queue itself, so
            // the handler stops at the next check.
            handshake->push(Handshake::failed);
            if (!*opened || queue->isFinished())
                return;
            // A normal close by the service ends the messages cleanly; anything else is a failure.
            if (*closeFrameReceived && socket->closeCode() == QWebSocketProtocol::CloseCodeNormal) {
                qCInfo(Log::engine()) << "Realtime transport: the service closed the connection";
                queue->finish();
                return;
            }
            const QString reason = describeEnd(socket, *closeFrameReceived);
            qCCritical(Log::engine()).noquote()
                << u"Realtime transport receive ended: %1"_s.arg(Log::priv(reason));
            // The reader of `events()` gets the failure as an exception, which tells it apart from
            // a normal end.
            queue->finish(std::make_exception_ptr(RealtimeSocketError(reason)));
        });
    // A refused handshake reports an error without always dropping the connection.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [handshake, opened] {
                         if (!*opened)
                             handshake->push(Handshake::failed);
                     });
    QObject::connect(this, &WebSocketRealtimeTransport::epochEnded, socket,
                     [handshake] { handshake->push(Handshake::superseded); });
    // QObject emits `destroyed` before it deletes its children, so the socket and this handler
    // still exist and the waiting coroutine is woken instead of staying suspended.
    QObject::connect(this, &QObject::destroyed, socket,
                     [handshake] { handshake->push(Handshake::superseded); });
    // A child of the socket, so it disappears with it.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [handshake] { handshake->push(Handshake::timedOut); });
    timer->start(m_options.handshakeTimeout);

    socket->open(request);
    auto waiting = handshake->next(support::CancellationToken());
    const std::optional<Handshake> outcome = co_await waiting;
    if (!alive.still())
        co_return;
    // The socket can vanish while the transport lives on. An overtaken call still returns quietly;
    // the current one has to tell its caller.
    if (!socket) {
        if (m_generation != epoch)
            co_return;
        throw RealtimeTransportError(RealtimeTransportError::Kind::notConnected);
    }
    // Must come after the check for a missing socket, which would have taken the timer with it.
    delete timer;
    // The outcome alone is not enough: `opened` may already be queued when `close()` raises the
    // generation from 1 to 2. The call then resumes with `opened` but belongs to epoch 1, and its
    // socket must not be installed.
    if (m_generation != epoch || outcome == Handshake::superseded) {
        queue->finish();
        shutDown({socket, {}});
        co_return;
    }
    if (outcome != Handshake::opened) {
        QString reason = socket->errorString();
        if (outcome == Handshake::timedOut)
            //: The realtime service did not complete the opening handshake in time
            reason = QCoreApplication::translate("WebSocketRealtimeTransport",
                                                 "The voice service did not answer in time.");
        else
            //: The realtime service refused the opening handshake; %1 is the network layer's reason
            reason = QCoreApplication::translate("WebSocketRealtimeTransport",
                                                 "Could not connect to the voice service: %1")
                         .arg(reason);
        qCCritical(Log::engine()).noquote()
            << u"Realtime transport could not connect: %1"_s.arg(Log::priv(reason));
        queue->finish();
        shutDown({socket, {}});
        throw RealtimeSocketError(reason);
    }
    // The exchange installs the new connection before the old queue ends, so a reader woken by
    // that end already finds the new queue in `events()`.
    shutDown(std::exchange(m_current, Connection{socket, queue}));
    qCInfo(Log::engine()) << "Realtime transport connected";
}

QCoro::Task<> WebSocketRealtimeTransport::send(QByteArray data, assistant::AssistantSendContext context)
{
    // Any event that is not recognised needs a scope and has to pass the gate; without a scope it
    // counts as cancelled and is not sent. The cancellation check below holds for persona and
    // audio events too.
    if (!isPersonaOrAudio(data)) {
        if (!context.scope)
            throw support::OperationCancelled();
        assistant::AssistantSendGate::check(context, assistant::AssistantDestination::voice(), false, false);
    }
    if (context.cancellation.isCancelled())
        throw support::OperationCancelled();
    // A stateless decoder reports a character cut off at the end of `data` as an error, where a
    // stateful one would keep it for the next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        throw RealtimeTransportError(RealtimeTransportError::Kind::badPayload);
    // Placed after the checks, so an overridden send is gated and validated like one over the
    // socket.
    if (m_options.sendOverride) {
        // A copy: the call's frame must not depend on this object staying alive.
        const SendOverride sendOverride = m_options.sendOverride;
        co_await sendOverride(text);
        co_return;
    }
    QWebSocket *socket = m_current.socket.data();
    if (!socket)
        throw RealtimeTransportError(RealtimeTransportError::Kind::notConnected);
    if (socket->state() != QAbstractSocket::ConnectedState)
        throw RealtimeSocketError(describeEnd(socket));
    const qint64 sent = socket->sendTextMessage(text);
    if (sent < data.size())
        throw RealtimeSocketError(describeEnd(socket));
}

std::shared_ptr<RealtimeFrameQueue> WebSocketRealtimeTransport::events()
{
    if (m_current.queue)
        return m_current.queue;
    // Without a connection the reader gets a queue that has already ended, so its loop stops at
    // once instead of waiting for messages. After a reconnect it has to call `events()` again.
    auto ended = std::make_shared<RealtimeFrameQueue>();
    ended->finish();
    return ended;
}

void WebSocketRealtimeTransport::close()
{
    // Raised before the signal goes out, so a `connect()` woken by it already sees a newer
    // generation. With nothing connected, `shutDown()` receives an empty connection and returns.
    ++m_generation;
    Q_EMIT epochEnded();
    shutDown(std::exchange(m_current, Connection{}));
}

void WebSocketRealtimeTransport::shutDown(Connection connection)
{
    if (connection.queue)
        connection.queue->finish();
    QWebSocket *socket = connection.socket.data();
    if (!socket)
        return;
    // Our own close is no failure of the service: nothing of this socket reaches a queue again.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Has to follow the disconnect above, which would remove this connection as well. The
        // socket is deleted once the closing handshake is done, or by the timer below.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // A service that never answers the close frame does not keep the socket.
        QTimer::singleShot(std::chrono::seconds(5), socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

// Accepts only known shapes: whatever does not parse, has another type or carries an extra member
// gives false, and `send()` then demands a scope.
bool WebSocketRealtimeTransport::isPersonaOrAudio(const QByteArray &data)
{
    const auto event = parseObject(data);
    if (!event)
        return false;
    const auto type = event->find("type");
    if (type == event->end() || !type->is_string())
        return false;
    const std::string name = type->get<std::string>();
    // "type" must be the sole member; with an "event_id" beside it the size is 2 and the event is
    // refused.
    if (name == "input_audio_buffer.clear")
        return event->size() == 1;
    if (name == "input_audio_buffer.append") {
        if (event->size() != 2)
            return false;
        const auto audio = event->find("audio");
        return audio != event->end() && audio->is_string() &&
               RealtimeEvents::strictBase64(QByteArray::fromStdString(audio->get<std::string>())).has_value();
    }
    if (name != "session.update")
        return false;
    const auto session = event->find("session");
    if (session == event->end() || !session->is_object())
        return false;
    const auto voice = session->find("voice");
    if (voice == session->end() || !voice->is_string())
        return false;
    static const QStringList voices{u"alloy"_s, u"ash"_s,     u"ballad"_s, u"coral"_s, u"echo"_s,
                                    u"sage"_s,  u"shimmer"_s, u"verse"_s,  u"marin"_s, u"cedar"_s};
    const QString voiceName = QString::fromStdString(voice->get<std::string>());
    if (!voices.contains(voiceName))
        return false;
    // Builds the expected event for this voice and compares the two as parsed JSON. Member order
    // and spacing therefore do not matter, but one added field or one changed word in the
    // instructions does.
    const auto persona =
        parseObject(RealtimeEvents::sessionUpdatePayload(RealtimeEvents::personaInstructions(), voiceName));
    return persona && *persona == *event;
}

} // namespace lumvarde::voice

#include "moc_WebSocketRealtimeTransport.cpp"
