#pragma once

#include "voice/RealtimeTransport.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;

namespace lumvarde::voice {

// The realtime transport over one QWebSocket at a time, on the GUI thread.
//
// connect() waits for the opening handshake (60 seconds at most) before it installs the new
// connection: a QWebSocket drops what is sent before it is open. Every connect() and close()
// starts a new epoch; a connect() whose epoch ended meanwhile discards its socket and returns
// without error. Every received message (text as its UTF-8 bytes, binary unchanged) goes into the
// connection's unbounded queue. The address is always "/v1/realtime?model=<model>" on the voice
// service's host over "wss"; only the constructor's base changes the scheme, host and port.
class WebSocketRealtimeTransport : public QObject, public RealtimeTransport
{
    Q_OBJECT

public:
    // Receives the text of each outgoing event in place of the socket.
    using SendOverride = std::function<QCoro::Task<>(QString text)>;

    struct Options
    {
        // Scheme, host and port of the service; empty for the voice destination's host.
        QUrl base;
        SendOverride sendOverride;
        std::chrono::milliseconds handshakeTimeout{60000};
    };

    explicit WebSocketRealtimeTransport(QObject *parent = nullptr);
    explicit WebSocketRealtimeTransport(Options options, QObject *parent = nullptr);
    ~WebSocketRealtimeTransport() override;

    [[nodiscard]] QCoro::Task<> connect(VoiceCredential credential, QString model) override;
    [[nodiscard]] QCoro::Task<> send(QByteArray data, assistant::AssistantSendContext context) override;
    [[nodiscard]] std::shared_ptr<RealtimeFrameQueue> events() override;
    void close() override;

    // "wss://" and the host of the voice destination.
    [[nodiscard]] static QUrl defaultBase();
    // The address of a session for `model`; none when it cannot be built.
    [[nodiscard]] std::optional<QUrl> address(const QString &model) const;
    // Whether an outgoing event needs no send scope: the session configuration with the persona
    // instructions in the interface's language and one of the service's ten voices, exactly and
    // nothing more, or a plain audio event ("input_audio_buffer.append" with only valid Base64
    // audio, or "input_audio_buffer.clear" alone).
    [[nodiscard]] static bool isPersonaOrAudio(const QByteArray &data);

Q_SIGNALS:
    // A connect() or close() began: pending handshakes of older epochs give up.
    void epochEnded();

private:
    struct Connection
    {
        QPointer<QWebSocket> socket;
        std::shared_ptr<RealtimeFrameQueue> queue;
    };

    static void shutDown(Connection connection);

    Options m_options;
    quint64 m_generation = 0;
    Connection m_current;
};

} // namespace lumvarde::voice
