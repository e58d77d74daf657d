/*
 * Checks how thumbnails of published episodes are gathered as references for a series. The
 * episodes are read from a series.json, put in order of falling number and limited; a picture for
 * each is then looked for in the engine folder, in the cache and at last through a fetch function.
 * Most tests replace the network by that function or work on files alone, while the last ones send
 * real HTTP requests to a server on the loopback address. The series file lives in one temporary
 * folder shared by all slots.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "thumbnails/SeriesReferenceThumbnails.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoroTask>

using namespace lumvarde;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using Reference = thumbnails::SeriesReferenceThumbnails::Reference;

namespace {

// Makes a small valid JPEG in memory. The same picture is encoded the same way on each call, and
// the tests rely on this when they compare stored or fetched bytes with a new call.
QByteArray jpeg()
{
    QImage image(32, 18, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A loopback server that answers every request with one fixed status and body.
class FixedAnswerServer : public QObject
{
public:
    FixedAnswerServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        // No port is given, so the system picks a free one; url() has to ask the server for it.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so they are taken until the
            // null pointer ends the loop.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // An empty line ends the headers of an HTTP request; without it in the data
                    // just read no answer is sent.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                                  " X\r\nContent-Type: image/jpeg\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // The socket closes only after the pending bytes are written, so the answer is
                    // not cut off. Its deletion follows from the disconnected signal.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    [[nodiscard]] QUrl url() const
    {
        return QUrl(u"http://127.0.0.1:%1/vi/x/maxresdefault.jpg"_s.arg(m_server.serverPort()));
    }
    // Counts the answered requests, so that a test can tell a single try from a repeated one.
    int requests = 0;

private:
    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
};

} // namespace

class ReferenceThumbnailsTest : public QObject
{
    Q_OBJECT

    TempDir m_dir;

    // Wraps the given JSON array into a series file and returns its path. Each call overwrites the
    // same series.json, so a path from an earlier call then leads to the newer content.
    QString series(const QByteArray &episodes)
    {
        const QString path = m_dir.filePath(u"series.json"_s);
        writeFile(path, "{\"series\": {}, \"episodes\": " + episodes + "}");
        return path;
    }

private Q_SLOTS:
    void publishedEpisodes_data()
    {
        QTest::addColumn<QByteArray>("episodes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("numbers");

        const QByteArray five =
            R"([{"nr": 1, "video_id": "a"}, {"nr": 2, "video_id": "b"}, {"nr": 3, "video_id": "c"},
                                   {"nr": 4, "video_id": "d"}, {"nr": 5, "video_id": "e"}])";
        QTest::newRow("highest first, limited") << five << 3 << QList<int>{5, 4, 3};
        QTest::newRow("limit 0") << five << 0 << QList<int>{};
        // Numbers 5 and 6 have no usable id and go first; the limit of 3 then takes 4, 3 and 2.
        // Limiting first would leave only 4 from the top three.
        QTest::newRow("entries without an id are dropped before the limit")
            << QByteArray(R"([{"nr": 5}, {"nr": 4, "video_id": "d"}, {"nr": 3, "video_id": "c"},
                              {"nr": 2, "video_id": "b"}, {"nr": 6, "video_id": ""}])")
            << 3 << QList<int>{4, 3, 2};
        // A fraction, a string and a boolean are no episode numbers, but 7.0 is a whole number and
        // counts as 7. The limit of 9 is higher than the number of entries and cuts nothing.
        QTest::newRow("whole numbers only, zero and negatives stay")
            << QByteArray(
                   R"([{"nr": 1.5, "video_id": "a"}, {"nr": "2", "video_id": "b"}, {"nr": true, "video_id": "t"},
                              {"nr": 0, "video_id": "z"}, {"nr": -1, "video_id": "n"}, {"nr": 7.0, "video_id": "s"}])")
            << 9 << QList<int>{7, 0, -1};
        // A single entry that is no object empties the whole result, even though the entry before
        // it is good.
        QTest::newRow("anything but objects is no list")
            << QByteArray(R"([{"nr": 1, "video_id": "a"}, 3])") << 3 << QList<int>{};
    }
    void publishedEpisodes()
    {
        QFETCH(QByteArray, episodes);
        QFETCH(int, limit);
        QFETCH(QList<int>, numbers);
        QList<int> found;
        for (const auto &episode :
             thumbnails::SeriesReferenceThumbnails::publishedEpisodes(series(episodes), limit))
            found.append(episode.episode);
        QCOMPARE(found, numbers);
    }

    // Sorting by number must be stable: two entries with number 2 come out in the order in which
    // the file lists them.
    void equalNumbersKeepFileOrder()
    {
        const auto found = thumbnails::SeriesReferenceThumbnails::publishedEpisodes(
            series(R"([{"nr": 2, "video_id": "first"}, {"nr": 2, "video_id": "second"}])"), 3);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).videoId, u"first"_s);
        QCOMPARE(found.at(1).videoId, u"second"_s);
    }

    void loadUsesStoredPicturesAndFetchesOnlyGoodOnes()
    {
        const QString repo = m_dir.filePath(u"engine"_s);
        const QString cache = m_dir.filePath(u"cache"_s);
        // The stored files hold plain text, yet both are expected in the result: a stored picture
        // is used because it exists, without its content being checked.
        QVERIFY(writeFile(repo + u"/docs/brand/thumbs/inEngine.jpg"_s, "anything"));
        QVERIFY(writeFile(cache + u"/inCache.jpg"_s, "cached"));
        const QString path = series(R"([{"nr": 9, "video_id": "inEngine"}, {"nr": 8, "video_id": "../x"},
            {"nr": 7, "video_id": "inCache"}, {"nr": 6, "video_id": "fetched"}, {"nr": 5, "video_id": "htmlPage"},
            {"nr": 4, "video_id": "empty"}])");

        QList<QUrl> asked;
        // The lambda is a coroutine, and its captures live in the lambda object and not in the
        // coroutine frame. Both fetch and asked must therefore outlive the wait below. The address
        // is taken by value, so it stays valid across a suspension.
        const thumbnails::SeriesReferenceThumbnails::Fetch fetch =
            [&asked](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            asked.append(url);
            if (url.path().contains(u"fetched"_s))
                co_return jpeg();
            if (url.path().contains(u"htmlPage"_s))
                co_return QByteArray("<html>not found</html>");
            co_return QByteArray();
        };
        const auto references =
            QCoro::waitFor(thumbnails::SeriesReferenceThumbnails::load(path, repo, 10, fetch, cache));
        const QList<Reference> expected{
            {9, u"inEngine"_s, repo + u"/docs/brand/thumbs/inEngine.jpg"_s},
            {7, u"inCache"_s, cache + u"/inCache.jpg"_s},
            {6, u"fetched"_s, cache + u"/fetched.jpg"_s},
        };
        // Of six episodes three remain. The id ../x is dropped, the HTML page is no picture and
        // the last answer is empty.
        QCOMPARE(references, expected);
        QCOMPARE(readFile(cache + u"/fetched.jpg"_s), jpeg());
        QVERIFY(!QFileInfo::exists(cache + u"/htmlPage.jpg"_s));
        QVERIFY(!QFileInfo::exists(repo + u"/docs/brand/thumbs/fetched.jpg"_s));
        // Only fetched, htmlPage and empty reach the network; stored pictures and the invalid id
        // cause no request. Number 6 is the highest of the three and is asked for first.
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.first(), QUrl(u"https://i.ytimg.com/vi/fetched/maxresdefault.jpg"_s));

        // The stored picture is used from then on; cached() never asks.
        asked.clear();
        const auto again =
            QCoro::waitFor(thumbnails::SeriesReferenceThumbnails::cached(path, repo, 10, cache));
        QCOMPARE(again, expected);
        QVERIFY(asked.isEmpty());
    }

    // A relative engine folder is never looked into, nor written below the current folder.
    void relativeEngineFolderIsIgnored()
    {
        QCOMPARE(thumbnails::SeriesReferenceThumbnails::engineFolder(u"engine"_s), QString());
        const QString path = series(R"([{"nr": 1, "video_id": "abc"}])");
        const auto references = QCoro::waitFor(
            thumbnails::SeriesReferenceThumbnails::cached(path, u"engine"_s, 3, u"relative-cache"_s));
        QVERIFY(references.isEmpty());
    }

    // An id becomes part of a file name and of an address, so only letters, digits, dash and
    // underscore pass, up to 64 characters. The row with the line feed guards against a pattern
    // whose end mark also matches before a final line break.
    void videoIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"dQw4w9WgXcQ"_s << true;
        QTest::newRow("dash and underscore") << u"-_aZ09"_s << true;
        QTest::newRow("64") << QString(64, u'a') << true;
        QTest::newRow("65") << QString(65, u'a') << false;
        QTest::newRow("parent") << u"../x"_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("query") << u"a?b"_s << false;
        QTest::newRow("line feed") << u"abc\n"_s << false;
    }
    void videoIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(thumbnails::SeriesReferenceThumbnails::isValidVideoId(id), valid);
        // An invalid id gives an invalid address, so both functions must agree in each row.
        QCOMPARE(thumbnails::SeriesReferenceThumbnails::remoteAddress(id).isValid(), valid);
    }

    void fetchKeepsOnlySuccessfulAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("404 with a picture body") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    void fetchKeepsOnlySuccessfulAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        // The body is a good JPEG in each row, so only the status can decide whether it is kept.
        FixedAnswerServer server(status, jpeg());
        // Waiting runs an event loop, which lets the server in this same thread accept and answer
        // the request.
        const std::optional<QByteArray> body =
            QCoro::waitFor(thumbnails::SeriesReferenceThumbnails::fetchOverNetwork(server.url()));
        QCOMPARE(server.requests, 1);
        QCOMPARE(body.has_value(), kept);
        if (kept)
            QCOMPARE(*body, jpeg());
    }

    // A server that takes the request and never answers: the fetch gives up with nothing.
    void silentServerEndsTheFetch()
    {
        // The system completes the connection for a listening socket, so the client gets through
        // and then waits in vain. The limit of 200 ms keeps the test short.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QUrl url(u"http://127.0.0.1:%1/vi/x/maxresdefault.jpg"_s.arg(silent.serverPort()));
        const auto body = QCoro::waitFor(
            thumbnails::SeriesReferenceThumbnails::fetchWithin(url, std::chrono::milliseconds(200)));
        QCOMPARE(body, std::nullopt);
    }
};

LUMVARDE_TEST(ReferenceThumbnailsTest)
#include "ReferenceThumbnailsTest.moc"
