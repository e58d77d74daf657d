/*
 * Gives the tests an HTTP server on the loopback address and a builder for the zip archives it
 * hands out. A test fills the public maps and may change them between requests, since they are
 * looked up when a request arrives. Bytes from a connection gather in that socket's buffer until
 * the request header is complete; then one answer is written. The server works through signals on
 * the test's own thread, so it answers only while that thread's event loop runs.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>

#include <utility>
#include <vector>

namespace lumvarde::test::search {

// Serves files by path on 127.0.0.1 over plain HTTP, answers the paths in `redirects` with a 302,
// and anything else with a 404.
class ModelServer : public QObject
{
    Q_OBJECT

public:
    // Keys are full request paths such as "/models/tokenizer.zip", compared byte for byte with no
    // percent-decoding.
    QHash<QByteArray, QByteArray> files;
    QHash<QByteArray, QByteArray> redirects;
    // Paths whose answer announces the whole file, sends half of it and then goes silent.
    QSet<QByteArray> stalls;

    ModelServer()
    {
        // No port is given, so the system picks a free one and test programs can run side by side.
        // base() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                // A pending socket belongs to m_server; this hands it to the ModelServer, where it
                // stays until the end of the test. Its address is therefore not reused, which
                // keeps it a sound key for m_buffers.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    [[nodiscard]] QString base() const { return u"http://127.0.0.1:%1/models"_qs.arg(m_server.serverPort()); }
    [[nodiscard]] int connections() const { return m_connections; }

private:
    // A request can arrive in several pieces, so this may run more than once before the blank line
    // that ends the header is there.
    void read(QTcpSocket *socket)
    {
        m_buffers[socket] += socket->readAll();
        const QByteArray &buffer = m_buffers[socket];
        if (!buffer.contains("\r\n\r\n"))
            return;
        // "GET /models/x.zip HTTP/1.1" split at spaces has the path at index 1. A line without
        // spaces yields an empty path, which normally ends in the 404.
        const QByteArray path = buffer.split(' ').value(1);
        // Redirects come first, so a test can redirect a path without removing its file.
        if (redirects.contains(path)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects[path] +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Closing waits until the pending bytes are written, so the answer is not cut short.
            socket->disconnectFromHost();
            return;
        }
        if (!files.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QByteArray body = files[path];
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        if (stalls.contains(path)) {
            // The socket stays open. Closing it would end the transfer at once, and the client's
            // timeout would not be tested.
            socket->write(body.left(body.size() / 2));
            return;
        }
        socket->write(body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
};

// A zip in memory of (path, content) entries; with `asLink` each entry is instead a symbolic link
// to "/etc/passwd".
inline QByteArray makeZip(const std::vector<std::pair<QByteArray, QByteArray>> &entries, bool asLink = false)
{
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // The writer cannot grow this buffer, so a finished archive has to fit in 64 MiB.
    std::vector<char> buffer(std::size_t(64) << 20);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto &[path, content] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.constData());
        if (asLink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, "/etc/passwd");
            archive_entry_set_perm(entry, 0777);
            archive_write_header(writer, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The zip header is written before the data, so the size must be known by then.
            archive_entry_set_size(entry, content.size());
            archive_write_header(writer, entry);
            archive_write_data(writer, content.constData(), size_t(content.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory; `used` has its final value only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return QByteArray(buffer.data(), qsizetype(used));
}

} // namespace lumvarde::test::search
