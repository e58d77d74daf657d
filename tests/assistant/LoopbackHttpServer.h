/*
 * Serves scripted HTTP answers to a client running in the same test. An accepted socket feeds
 * read(), which gathers bytes until one request is complete, records it, and then answers at once
 * or parks the socket for release(). A reply is built when it is sent, so fields changed while a
 * request is held still shape its answer. All of this runs on socket signals, so the event loop
 * has to run before anything is received.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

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

        // "POST", "/v1/chat/completions", …
        [[nodiscard]] QByteArray method() const { return head.left(head.indexOf(' ')); }
        [[nodiscard]] QByteArray path() const
        {
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            return words.size() > 1 ? words[1] : QByteArray();
        }
        // The value of a header, empty when absent.
        [[nodiscard]] QByteArray header(const QByteArray &name) const
        {
            // Splitting at the first colon keeps later ones in the value: "Host: a:80" gives
            // "a:80". Trimming also drops the carriage return left at the line's end. The first
            // match wins.
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
        // Tells a header sent with an empty value from one not sent, which header() reports alike.
        [[nodiscard]] bool hasHeader(const QByteArray &name) const
        {
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return true;
            }
            return false;
        }
    };

    // A scripted answer for one path; paths without one get the fields below.
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    QHash<QByteArray, Reply> routes;
    // Answers a request in place of the routes and fields when set.
    std::function<Reply(const Request &)> respond;

    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body = "{}";
    bool hold = false;

    LoopbackHttpServer()
    {
        // No port is given, so the system picks a free one, which port() and url() then report.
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
        // The list is emptied before answering, so a second call does not answer a socket twice.
        // `hold` stays set, and later requests are parked again.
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
        // A request can come in several reads. The buffer keeps what has arrived and the next
        // readyRead tries again; without a Content-Length the body counts as empty.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank-line mark itself: with a head of 100 bytes and a length of 20,
        // nothing is recorded below 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        m_requests.append({head, buffer.mid(end + 4, length)});
        buffer.clear();
        m_paths.insert(socket, m_requests.last().path());
        m_requestOf.insert(socket, m_requests.last());
        if (hold)
            m_held.append(socket);
        else
            answer(socket);
        // Emitted last, when the socket is already parked or answered, so a slot may call
        // release() and reach this very request.
        Q_EMIT requestReceived();
    }

    void answer(QTcpSocket *socket)
    {
        // Later sources replace earlier ones: the fields, then a route for the exact path, then
        // `respond`. The reason phrase comes from the field in all three cases.
        Reply scripted{status, body, headers};
        const auto route = routes.constFind(m_paths.value(socket));
        if (route != routes.cend())
            scripted = *route;
        if (respond)
            scripted = respond(m_requestOf.value(socket));
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(scripted.status) + ' ' + reason + "\r\n";
        for (const auto &[name, value] : scripted.headers)
            reply += name + ": " + value + "\r\n";
        reply += "Content-Length: " + QByteArray::number(scripted.body.size()) +
                 "\r\nConnection: close\r\n\r\n" + scripted.body;
        socket->write(reply);
        // Closes once the pending bytes are written, as the Connection header announces, so a
        // client's next request arrives on a new connection.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_connections = 0;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, QByteArray> m_paths;
    QHash<QTcpSocket *, Request> m_requestOf;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace lumvarde::test
