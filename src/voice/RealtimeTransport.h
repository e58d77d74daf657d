#pragma once

#include "assistant/AssistantSendGate.h"
#include "support/KindedError.h"
#include "voice/AsyncQueue.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace lumvarde::voice {

// What a voice session is opened with. The key is a secret: it goes into the opening request's
// header and nowhere else (no log line, no error text, no debug output).
struct VoiceCredential
{
    enum class Kind { cloud, local };

    Kind kind = Kind::cloud;
    QString apiKey;

    [[nodiscard]] static VoiceCredential cloud(QString apiKey) { return {Kind::cloud, std::move(apiKey)}; }
    [[nodiscard]] static VoiceCredential local() { return {Kind::local, {}}; }

    friend bool operator==(const VoiceCredential &, const VoiceCredential &) = default;
};

enum class RealtimeTransportErrorKind {
    badURL,                // the address cannot be built from the model name
    notConnected,          // a send found no open socket
    badPayload,            // the bytes to send are not UTF-8
    unsupportedCredential, // this transport cannot use the credential
};
LUMVARDE_TEXT_TABLE(RealtimeTransportErrorKind, {RealtimeTransportErrorKind::badURL, "badURL"},
                    {RealtimeTransportErrorKind::notConnected, "notConnected"},
                    {RealtimeTransportErrorKind::badPayload, "badPayload"},
                    {RealtimeTransportErrorKind::unsupportedCredential, "unsupportedCredential"})

// The transport's own failures; the voice session words each kind.
using RealtimeTransportError = support::KindedError<RealtimeTransportErrorKind>;

// The socket failed, closed abnormally or did not open. The text is the network layer's or ours
// and names no secret.
class RealtimeSocketError : public std::exception
{
public:
    explicit RealtimeSocketError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The messages of one connection, in arrival order, for one reader.
using RealtimeFrameQueue = AsyncQueue<QByteArray>;

// The one live connection of a voice session to the realtime service. Used on the GUI thread.
class RealtimeTransport
{
public:
    virtual ~RealtimeTransport() = default;

    // Opens a connection and makes it the current one, shutting the previous one down. Returns
    // without error, discarding its own socket, when a newer connect() or a close() came in
    // meanwhile.
    [[nodiscard]] virtual QCoro::Task<> connect(VoiceCredential credential, QString model) = 0;
    // Sends one UTF-8 JSON event as a text message. Anything but the project-free persona
    // configuration and plain microphone audio needs `context` to carry a send scope that passes
    // the consent check for the voice destination; a refusal throws OperationCancelled and
    // nothing is sent.
    [[nodiscard]] virtual QCoro::Task<> send(QByteArray data, assistant::AssistantSendContext context) = 0;
    // The messages of the current connection; finished with the socket's error when it broke,
    // cleanly when the service closed normally or the connection was replaced. Without a
    // connection, a queue that is already finished.
    [[nodiscard]] virtual std::shared_ptr<RealtimeFrameQueue> events() = 0;
    // Ends the current connection, if any. Never fails.
    virtual void close() = 0;
};

} // namespace lumvarde::voice
