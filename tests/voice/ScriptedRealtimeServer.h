#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

namespace lumvarde::test {

// A loopback stand-in for the realtime voice service: accepts WebSocket connections, keeps the
// opening request of each, records every message it receives, and lets the test play events to
// the newest client, close it cleanly or drop it.
class ScriptedRealtimeServer : public QObject
{
    Q_OBJECT

public:
    ScriptedRealtimeServer() : m_server(QStringLiteral("realtime"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                requests.append(socket->request());
                m_client = socket;
                QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                    received.append(text.toUtf8());
                    if (onMessage)
                        onMessage(text.toUtf8());
                });
                QObject::connect(socket, &QWebSocket::disconnected, this, [this] { ++disconnections; });
                Q_EMIT clientConnected();
            }
        });
    }

    [[nodiscard]] QUrl base() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
    }
    [[nodiscard]] QWebSocket *client() const { return m_client; }
    [[nodiscard]] bool clientOpen() const
    {
        return m_client && m_client->state() == QAbstractSocket::ConnectedState;
    }

    void play(const QByteArray &event)
    {
        if (m_client)
            m_client->sendTextMessage(QString::fromUtf8(event));
    }
    void closeCleanly()
    {
        if (m_client)
            m_client->close(QWebSocketProtocol::CloseCodeNormal);
    }
    // Drops the connection without a close frame.
    void abortClient()
    {
        if (m_client)
            m_client->abort();
    }

    QList<QNetworkRequest> requests;
    QList<QByteArray> received;
    int disconnections = 0;
    std::function<void(const QByteArray &)> onMessage;

Q_SIGNALS:
    void clientConnected();

private:
    QWebSocketServer m_server;
    QPointer<QWebSocket> m_client;
};

// A TCP server that takes connections and never answers (or answers `reply`), so an opening
// handshake stays pending or is refused.
class SilentServer : public QObject
{
    Q_OBJECT

public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                ++connections;
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++disconnections; });
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    request += socket->readAll();
                    if (!reply.isEmpty() && request.contains("\r\n\r\n"))
                        socket->write(reply);
                });
            }
        });
    }
    [[nodiscard]] QUrl base() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
    }

    int connections = 0;
    int disconnections = 0;
    QByteArray request;
    // Written once the opening request is complete, such as a refusal.
    QByteArray reply;

private:
    QTcpServer m_server;
};

} // namespace lumvarde::test
