#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace lumvarde::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for one test: it records each request and answers it with
// the configured status, headers and body, or holds the answer until release() when `hold` is
// set. Counts connections, so a test can show that nothing reached it.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray head;
        QByteArray body;
    };

    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body = "{}";
    bool hold = false;

    LoopbackHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QByteArray url(const QByteArray &path = "/") const
    {
        return "http://127.0.0.1:" + QByteArray::number(port()) + path;
    }
    [[nodiscard]] int connections() const { return m_connections; }
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }

    // Answers every held request.
    void release()
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto &socket : held) {
            if (socket)
                answer(socket);
        }
    }

Q_SIGNALS:
    void requestReceived();

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        m_requests.append({head, buffer.mid(end + 4, length)});
        buffer.clear();
        if (hold)
            m_held.append(socket);
        else
            answer(socket);
        Q_EMIT requestReceived();
    }

    void answer(QTcpSocket *socket)
    {
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const auto &[name, value] : headers)
            reply += name + ": " + value + "\r\n";
        reply +=
            "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_connections = 0;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace lumvarde::test
