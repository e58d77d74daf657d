/*
 * Feeds URLs, paths and launch arguments to ExternalOpenRequest and checks which become a request
 * for a movie and which are refused, with which words. The tests share one temporary folder,
 * filled once in initTestCase; table rows write %T for its path and expand() puts in the real one.
 * Requests with a nonce go through a ClaudeCodeRequestSource: first a fake that records what it
 * was asked, then a ClaudeCodeConnector reading a request file from disk. The last tests cover
 * launch arguments, the desktop entry and the scheme written to the log.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "app/ExternalOpenRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <unistd.h>

using namespace Qt::StringLiterals;
using lumvarde::app::ClaudeCodeHandOver;
using lumvarde::app::ClaudeCodeRequestSource;
using lumvarde::app::ExternalOpenRequest;
using RequestKind = lumvarde::app::ExternalOpenRequest::Kind;
using lumvarde::projects::ImportServiceFailure;

namespace {

// Gives out one prepared hand-over and records the arguments it got, so a test sees both sides of
// the exchange.
class FakeConnector : public ClaudeCodeRequestSource
{
public:
    std::optional<ClaudeCodeHandOver> handOver;
    // Grows on each call, also on one that finds nothing, so comparing the whole list also checks
    // the number of calls.
    QStringList noncesTaken;
    // Empty until the first call, so comparing it with a uid also proves that a call was made.
    std::optional<uid_t> owner;

    // The time argument is ignored: whether a request is expired comes from the prepared
    // hand-over, not from a clock.
    std::optional<ClaudeCodeHandOver> takeRequest(const QString &nonce, const QDateTime &,
                                                  uid_t requestOwner) override
    {
        noncesTaken.append(nonce);
        owner = requestOwner;
        // Leaves handOver empty, so a second call returns nullopt. The repeat check in
        // nonceRequestIsCheckedByTheConnector rests on this.
        return std::exchange(handOver, std::nullopt);
    }
};

} // namespace

class ExternalOpenRequestTest : public QObject
{
    Q_OBJECT

    lumvarde::test::TempDir m_dir;

    // Takes a copy because replace() changes its text in place. Each %T is replaced, and text
    // without one, such as "x.mov", comes back unchanged. The folder's path goes in unescaped, so
    // the URL rows need a temporary path without characters such as spaces.
    [[nodiscard]] QString expand(QString text) const { return text.replace(u"%T"_s, m_dir.path()); }

private Q_SLOTS:
    // Qt Test runs this once before the first test and skips the tests if it fails. The files are
    // shared, so a test that changed one would disturb those after it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(lumvarde::test::writeFile(m_dir.filePath(u"x.mov"_s), "movie"));
        QVERIFY(lumvarde::test::writeFile(m_dir.filePath(u"G.MOV"_s), "movie"));
        QVERIFY(lumvarde::test::writeFile(m_dir.filePath(u"a b.mp4"_s), "movie"));
        // This file and the next one exist, so their refusal comes from the name and not from a
        // missing file.
        QVERIFY(lumvarde::test::writeFile(m_dir.filePath(u"notes.txt"_s), "text"));
        QVERIFY(lumvarde::test::writeFile(m_dir.filePath(u"noextension"_s), "movie"));
        // Exists and has a movie's extension, so only a check that it is a regular file can refuse
        // it.
        QVERIFY(QDir().mkpath(m_dir.filePath(u"folder.mov"_s)));
        QVERIFY(QDir().mkpath(m_dir.filePath(u"sub"_s)));
        // The links cross name and target: text-link.mov looks like a movie but leads to text,
        // movie-link.txt leads to a movie but lacks the extension. Both are refused below, so the
        // name given and the file behind it both count.
        QVERIFY(QFile::link(m_dir.filePath(u"notes.txt"_s), m_dir.filePath(u"text-link.mov"_s)));
        QVERIFY(QFile::link(m_dir.filePath(u"x.mov"_s), m_dir.filePath(u"alias.mov"_s)));
        QVERIFY(QFile::link(m_dir.filePath(u"x.mov"_s), m_dir.filePath(u"movie-link.txt"_s)));
    }

    // Many refused rows differ in one detail from an accepted row, so a failure points at the rule
    // that changed. Keep that when adding rows.
    void parsesOnlyWhatItKnows_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("movie"); // empty: refused

        QTest::newRow("file url") << u"file://%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("file url, localhost") << u"file://localhost%T/x.mov"_s << u"%T/x.mov"_s;
        // %T begins with a slash, so this reads file:/…/x.mov, an absolute path with no host part.
        QTest::newRow("file url without authority") << u"file:%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("file scheme in capitals") << u"FILE://%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("file url, upper-case extension") << u"file://%T/G.MOV"_s << u"%T/G.MOV"_s;
        QTest::newRow("file url, encoded space") << u"file://%T/a%20b.mp4"_s << u"%T/a b.mp4"_s;
        QTest::newRow("file url, dot segments") << u"file://%T/sub/../x.mov"_s << u"%T/x.mov"_s;
        // A ".." at the root stays at the root, so /../.. followed by the folder's path gives just
        // the folder's path.
        QTest::newRow("file url, dot segments above the root") << u"file:///../..%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("path request, dot segments above the root")
            << u"lumvarde://cut?path=/..%T/./x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("file url with query") << u"file://%T/x.mov?a"_s << QString();
        // A bare "?" counts as a query although nothing follows it, and so does a bare "#" as a
        // fragment two rows down. QUrl tells an empty part from an absent one.
        QTest::newRow("file url with empty query") << u"file://%T/x.mov?"_s << QString();
        QTest::newRow("file url with fragment") << u"file://%T/x.mov#a"_s << QString();
        QTest::newRow("file url with empty fragment") << u"file://%T/x.mov#"_s << QString();
        QTest::newRow("file url with port") << u"file://localhost:80%T/x.mov"_s << QString();
        QTest::newRow("file url with user") << u"file://me@localhost%T/x.mov"_s << QString();
        QTest::newRow("file url with password") << u"file://me:pw@localhost%T/x.mov"_s << QString();
        QTest::newRow("file url, other host") << u"file://example.org%T/x.mov"_s << QString();
        QTest::newRow("file url, relative") << u"file:x.mov"_s << QString();
        QTest::newRow("file url, not a movie") << u"file://%T/notes.txt"_s << QString();
        QTest::newRow("file url, folder named like a movie") << u"file://%T/folder.mov"_s << QString();

        QTest::newRow("path request") << u"lumvarde://cut?path=%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("path request, scheme in capitals")
            << u"LUMVARDE://cut?path=%T/x.mov"_s << u"%T/x.mov"_s;
        QTest::newRow("path request, upper-case movie") << u"lumvarde://cut?path=%T/G.MOV"_s << u"%T/G.MOV"_s;
        // The expected path is the link, not x.mov. Resolving links in the returned path would
        // break this row.
        QTest::newRow("path request, link to a movie keeps the link")
            << u"lumvarde://cut?path=%T/alias.mov"_s << u"%T/alias.mov"_s;
        QTest::newRow("path request, encoded") << u"lumvarde://cut?path=%T/a%20b.mp4"_s << u"%T/a b.mp4"_s;
        // QUrl turns hosts into lower case while parsing, so its host() alone cannot tell Cut from
        // cut. The refusal has to come from the text as it was given.
        QTest::newRow("host in other case") << u"lumvarde://Cut?path=%T/x.mov"_s << QString();
        QTest::newRow("other host") << u"lumvarde://open?path=%T/x.mov"_s << QString();
        // Without the two slashes, "cut" is part of the path and the URL has no host.
        QTest::newRow("no host") << u"lumvarde:cut?path=%T/x.mov"_s << QString();
        QTest::newRow("path after host") << u"lumvarde://cut/?path=%T/x.mov"_s << QString();
        QTest::newRow("no query") << u"lumvarde://cut"_s << QString();
        QTest::newRow("empty query") << u"lumvarde://cut?"_s << QString();
        QTest::newRow("two path items") << u"lumvarde://cut?path=%T/x.mov&path=%T/x.mov"_s << QString();
        QTest::newRow("a second item") << u"lumvarde://cut?path=%T/x.mov&a=1"_s << QString();
        // The last "&" starts a second, empty item, and exactly one is accepted.
        QTest::newRow("trailing separator") << u"lumvarde://cut?path=%T/x.mov&"_s << QString();
        QTest::newRow("item without value") << u"lumvarde://cut?path"_s << QString();
        QTest::newRow("item name in other case") << u"lumvarde://cut?Path=%T/x.mov"_s << QString();
        QTest::newRow("unknown item") << u"lumvarde://cut?file=%T/x.mov"_s << QString();
        QTest::newRow("relative path") << u"lumvarde://cut?path=x.mov"_s << QString();
        // System calls stop at a NUL, so they would find x.mov here although the string is longer.
        // In the next row the string ends in .mov while the system would see only "x".
        QTest::newRow("NUL in path") << u"lumvarde://cut?path=%T/x.mov%00"_s << QString();
        QTest::newRow("NUL inside name") << u"lumvarde://cut?path=%T/x%00.mov"_s << QString();
        QTest::newRow("broken escape") << u"lumvarde://cut?path=%T/x.mov%zz"_s << QString();
        // The byte FF occurs nowhere in valid UTF-8, so the escape is well formed but cannot be
        // decoded to text.
        QTest::newRow("escape of no UTF-8") << u"lumvarde://cut?path=%T/x%ff.mov"_s << QString();
        QTest::newRow("folder named like a movie") << u"lumvarde://cut?path=%T/folder.mov"_s << QString();
        QTest::newRow("movie link to a text file") << u"lumvarde://cut?path=%T/text-link.mov"_s << QString();
        QTest::newRow("text link to a movie") << u"lumvarde://cut?path=%T/movie-link.txt"_s << QString();
        QTest::newRow("missing movie") << u"lumvarde://cut?path=%T/missing.mov"_s << QString();
        QTest::newRow("no extension") << u"lumvarde://cut?path=%T/noextension"_s << QString();
        QTest::newRow("trailing slash") << u"lumvarde://cut?path=%T/x.mov/"_s << QString();
        QTest::newRow("fragment") << u"lumvarde://cut?path=%T/x.mov#a"_s << QString();
        QTest::newRow("port") << u"lumvarde://cut:1?path=%T/x.mov"_s << QString();
        QTest::newRow("user") << u"lumvarde://me@cut?path=%T/x.mov"_s << QString();
        QTest::newRow("nonce without connector") << u"lumvarde://cut?nonce=abc"_s << QString();

        QTest::newRow("other scheme") << u"https://example.org/x.mov"_s << QString();
        QTest::newRow("plain path") << u"%T/x.mov"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // The file exists, and its encoded form is accepted above: only the raw space makes the
        // difference.
        QTest::newRow("space in url") << u"file://%T/a b.mp4"_s << QString();
    }

    void parsesOnlyWhatItKnows()
    {
        QFETCH(QString, url);
        QFETCH(QString, movie);
        const auto request = ExternalOpenRequest::parse(expand(url));
        if (movie.isEmpty()) {
            // On failure the text names the path that was wrongly accepted. The condition keeps
            // the empty optional, which is the passing case, from being read.
            QVERIFY2(!request, qPrintable(request ? request->path : QString()));
            return;
        }
        QVERIFY(request);
        QCOMPARE(request->kind, RequestKind::importMovie);
        QCOMPARE(request->path, expand(movie));
        QCOMPARE(request->expired, false);
    }

    // The words depend on the shape of the URL, not on why it was refused. A nonce item on host
    // cut gives the Claude Code title even beside another item and with the scheme in capitals;
    // host Cut gives the general one.
    void refusalWordsFollowTheRequest_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");

        QTest::newRow("file url with query") << u"file:///t/x.mov?a"_s << u"Request refused"_s;
        QTest::newRow("other scheme") << u"https://example.org"_s << u"Request refused"_s;
        QTest::newRow("path request") << u"lumvarde://cut?path=x.mov"_s << u"Request refused"_s;
        QTest::newRow("nonce request") << u"lumvarde://cut?nonce=abc"_s << u"Claude Code request refused"_s;
        QTest::newRow("nonce among two items")
            << u"LUMVARDE://cut?a=1&nonce=abc"_s << u"Claude Code request refused"_s;
        QTest::newRow("nonce on another host") << u"lumvarde://Cut?nonce=abc"_s << u"Request refused"_s;
    }

    void refusalWordsFollowTheRequest()
    {
        QFETCH(QString, url);
        QFETCH(QString, title);
        QVERIFY(!ExternalOpenRequest::parse(url));
        const auto banner = ExternalOpenRequest::refusal(url);
        QCOMPARE(banner.title, title);
        if (title == u"Request refused"_s)
            QCOMPARE(banner.message, u"Unknown request ignored."_s);
        else
            QVERIFY(banner.message.startsWith(u"Lumvarde could not use this request from Claude Code"_s));
    }

    // The kind is stored as an int so that -1, which is no request kind, can stand for a refusal.
    // A missing confirmation or an expired request costs only the cut, while a path that fails the
    // file checks is refused even when confirmed.
    void nonceRequestIsCheckedByTheConnector_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("kind"); // -1: refused

        QTest::newRow("confirmed") << u"%T/x.mov"_s << true << false << int(RequestKind::proposeCut);
        QTest::newRow("not confirmed")
            << u"%T/x.mov"_s << false << false << int(RequestKind::importWithoutCut);
        QTest::newRow("expired") << u"%T/x.mov"_s << false << true << int(RequestKind::importWithoutCut);
        QTest::newRow("confirmed, names a text file") << u"%T/notes.txt"_s << true << false << -1;
        QTest::newRow("confirmed, relative path") << u"x.mov"_s << true << false << -1;
    }

    void nonceRequestIsCheckedByTheConnector()
    {
        QFETCH(QString, path);
        QFETCH(bool, confirmed);
        QFETCH(bool, expired);
        QFETCH(int, kind);
        FakeConnector connector;
        connector.handOver = ClaudeCodeHandOver{expand(path), confirmed, expired};
        // The nonce is written with an escape: n%2D1 must reach the connector decoded, as n-1.
        const auto request = ExternalOpenRequest::parse(u"lumvarde://cut?nonce=n%2D1"_s, &connector);
        // Checked before the refused rows return: the connector is asked exactly once even when
        // the path it hands over is then turned down.
        QCOMPARE(connector.noncesTaken, QStringList{u"n-1"_s});
        QCOMPARE(connector.owner, std::optional<uid_t>(::getuid()));
        if (kind < 0) {
            QVERIFY(!request);
            return;
        }
        QVERIFY(request);
        QCOMPARE(int(request->kind), kind);
        QCOMPARE(request->path, expand(path));
        QCOMPARE(request->expired, expired);

        // The request file is gone: the same URL delivered again finds nothing.
        QVERIFY(!ExternalOpenRequest::parse(u"lumvarde://cut?nonce=n%2D1"_s, &connector));
    }

    // The two rows differ only in the permissions of the request file. Read access for group and
    // others (0644) loses the cut but keeps the import, and a log line gives the reason.
    void nonceRequestOfTheInstalledConnector_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("as the command writes it") << 0600 << int(RequestKind::proposeCut) << QByteArray();
        QTest::newRow("readable by others")
            << 0644 << int(RequestKind::importWithoutCut)
            << QByteArray("Claude Code request not confirmed (mode): import only, no cut");
    }

    void nonceRequestOfTheInstalledConnector()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(QByteArray, logged);
        const auto connector = lumvarde::assistant::ClaudeCodeConnector::inHome(
            m_dir.filePath(u"home"_s), u"/opt/lumvarde"_s, u"/opt/engine"_s);
        // Has to come before the request file is written: the token put into that file is read
        // through storedToken(), which is dereferenced without a check.
        connector.connect();
        const QString nonce = u"0123456789abcdef0123456789abcdef"_s;
        const QString file = connector.requestsPath() + u'/' + nonce + u".json"_s;
        // The file is named after the nonce. Percent-encoding the path turns "/" into %2F and also
        // keeps quotes and backslashes out of the JSON text.
        QVERIFY(lumvarde::test::writeFile(
            file, "{\"path\":\"" + QUrl::toPercentEncoding(m_dir.filePath(u"x.mov"_s)) + "\",\"token\":\"" +
                      connector.storedToken()->toLatin1() + "\"}"));
        // Set explicitly so that the umask does not decide the mode. Any mode other than 0600
        // gives 0644 here, so a new row with a third mode needs a change in this line.
        QVERIFY(QFile::setPermissions(file, mode == 0600 ? QFile::ReadOwner | QFile::WriteOwner
                                                         : QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther));
        // Has to be announced before parse() logs it. Qt Test also fails the test if the announced
        // message never arrives.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, logged.constData());
        lumvarde::app::ConnectorRequestSource source(connector);
        const auto request = ExternalOpenRequest::parse(u"lumvarde://cut?nonce="_s + nonce, &source);
        QVERIFY(request);
        QCOMPARE(int(request->kind), kind);
        QCOMPARE(request->path, m_dir.filePath(u"x.mov"_s));
        QVERIFY(!ExternalOpenRequest::parse(u"lumvarde://cut?nonce="_s + nonce, &source));
        // Both rows use the same home folder, so the connection is ended before the next row
        // connects there.
        connector.disconnect();
    }

    // A detail is expected only when the URL itself is acceptable and names an absolute path.
    // notes.txt?a would fail as a file too, but its query already rules the URL out, so no file
    // problem is reported.
    void aRefusedFileIsToldWhatIsWrongWithIt_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("detail"); // empty: a plain refusal
        QTest::newRow("missing file")
            << u"file://%T/Gone.mov"_s << u"source file does not exist: %T/Gone.mov"_s;
        QTest::newRow("text file") << u"file://%T/notes.txt"_s << u"not a movie file: %T/notes.txt"_s;
        QTest::newRow("path request, missing")
            << u"lumvarde://cut?path=%T/Gone.mov"_s << u"source file does not exist: %T/Gone.mov"_s;
        QTest::newRow("file url with query") << u"file://%T/notes.txt?a"_s << QString();
        QTest::newRow("relative path request") << u"lumvarde://cut?path=x.mov"_s << QString();
        QTest::newRow("other scheme") << u"https://example.org/x.mov"_s << QString();
    }

    void aRefusedFileIsToldWhatIsWrongWithIt()
    {
        QFETCH(QString, url);
        QFETCH(QString, detail);
        const QString expanded = expand(url);
        QVERIFY(!ExternalOpenRequest::parse(expanded));
        const auto problem = ExternalOpenRequest::fileProblem(expanded);
        if (detail.isEmpty()) {
            QVERIFY(!problem);
            return;
        }
        QVERIFY(problem);
        QCOMPARE(lumvarde::projects::describe(ImportServiceFailure(*problem)), expand(detail));
    }

    // The argument tells whether the request had expired: true gives the words about the 60
    // seconds, false those about connecting again. Only one end of each message is compared, so
    // the rest can be reworded freely.
    void importWithoutCutNamesTheReason()
    {
        const auto expired = ExternalOpenRequest::importedWithoutCut(true);
        QCOMPARE(expired.title, u"Claude Code request expired"_s);
        QVERIFY(expired.message.startsWith(
            u"Lumvarde received the request from Claude Code only after more than 60 seconds, so it imported"_s));
        const auto unconfirmed = ExternalOpenRequest::importedWithoutCut(false);
        QCOMPARE(unconfirmed.title, u"Claude Code request not confirmed"_s);
        QVERIFY(unconfirmed.message.endsWith(
            u"Connect Claude Code again in Settings › Assistant, then ask again."_s));
    }

    // Each row gives an argument and the folder the program was launched from. Absolute paths and
    // URLs ignore the folder, while a relative path is joined to it: ../x.mov from %T/sub gives
    // %T/x.mov. With no folder known, a relative path is refused.
    void launchArgumentsAreReadAsUrls_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("movie");

        QTest::newRow("absolute path") << u"%T/a b.mp4"_s << u"/"_s << u"%T/a b.mp4"_s;
        QTest::newRow("file url") << u"file://%T/x.mov"_s << u"/"_s << u"%T/x.mov"_s;
        QTest::newRow("path request") << u"lumvarde://cut?path=%T/x.mov"_s << u"%T/sub"_s << u"%T/x.mov"_s;
        QTest::newRow("absolute path of a text file") << u"%T/notes.txt"_s << u"%T"_s << QString();
        QTest::newRow("relative path") << u"x.mov"_s << u"%T"_s << u"%T/x.mov"_s;
        QTest::newRow("relative path with a space") << u"a b.mp4"_s << u"%T"_s << u"%T/a b.mp4"_s;
        QTest::newRow("relative path upwards") << u"../x.mov"_s << u"%T/sub"_s << u"%T/x.mov"_s;
        QTest::newRow("relative path, launch folder unknown") << u"x.mov"_s << QString() << QString();
        QTest::newRow("relative path of a text file") << u"notes.txt"_s << u"%T"_s << QString();
        QTest::newRow("option") << u"--lumvarde-ui-fixture=fresh"_s << u"%T"_s << QString();
    }

    void launchArgumentsAreReadAsUrls()
    {
        QFETCH(QString, argument);
        QFETCH(QString, directory);
        QFETCH(QString, movie);
        // The argument is first made into a URL, then parsed under the same rules as any other. "a
        // b.mp4" passes here although a raw space in a URL is refused, so urlForArgument must
        // escape it.
        const auto request = ExternalOpenRequest::parse(
            ExternalOpenRequest::urlForArgument(expand(argument), expand(directory)));
        if (movie.isEmpty()) {
            QVERIFY(!request);
            return;
        }
        QVERIFY(request);
        QCOMPARE(request->path, expand(movie));
    }

    // Reads the desktop entry from the build folder, so it has to be generated before this test
    // runs. If a key appears twice, the last line counts.
    void desktopEntryHandsUsOurScheme()
    {
        const QByteArray entry = lumvarde::test::readFile(
            QStringLiteral(LUMVARDE_BINARY_DIR) + u"/share/applications/org.lumvarde.Lumvarde.desktop"_s);
        QString exec;
        QStringList types;
        for (const QByteArray &line : entry.split('\n')) {
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5));
            // 9 is the length of "MimeType=", as 5 is that of "Exec=" above. A list ending in ";"
            // would give an empty last entry, which SkipEmptyParts drops.
            if (line.startsWith("MimeType="))
                types = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        }
        QVERIFY(types.contains(u"x-scheme-handler/lumvarde"_s));
        QVERIFY(types.contains(u"video/quicktime"_s));
        // One URL per launch, handed on to the running instance.
        QVERIFY(exec.endsWith(u" %u"_s));
        // Cuts off the three characters of " %u", which the check before has shown to be there.
        // What remains must be the bare path of the program, without quotes or further arguments.
        QVERIFY(QFileInfo(exec.chopped(3)).isExecutable());
    }

    // The scheme is logged in lower case and the rest is dropped, so a file's path stays out of
    // the log. Text without a scheme, empty text included, gives "-".
    void logNamesOnlyTheScheme()
    {
        QCOMPARE(ExternalOpenRequest::schemeForLog(u"LUMVARDE://cut?path=/secret.mov"_s), u"lumvarde"_s);
        QCOMPARE(ExternalOpenRequest::schemeForLog(u"/t/x.mov"_s), u"-"_s);
        QCOMPARE(ExternalOpenRequest::schemeForLog(QString()), u"-"_s);
    }
};

LUMVARDE_TEST(ExternalOpenRequestTest)
#include "ExternalOpenRequestTest.moc"
