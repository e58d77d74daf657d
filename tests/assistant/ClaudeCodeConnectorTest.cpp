/*
 * Runs the connector against a temporary home on the real file system and checks what it leaves
 * there: contents, modes, links and return values. The tests build a fresh fixture, so they share
 * nothing but the constant nonce and the helpers. Most first call connect(), then change one thing
 * on disk and watch how status(), storedToken(), refreshOutdatedCommand() or takeRequest() reacts.
 * Requests are written by hand in the command's format, so their age, mode, token and owner can be
 * varied one by one. Where a log line is part of the expected behaviour, it is announced before
 * the call that writes it.
 */
#include "TestMain.h"

#include "ConnectorFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;
using test::ConnectorFixture;
using Status = ClaudeCodeConnector::Status;
using StatusKind = ClaudeCodeConnector::StatusKind;

namespace {

// 32 lower-case hex digits, the form takeRequest() accepts. It holds letters as well as digits, so
// that toUpper() gives a different string in refusedRequests_data().
const QString kNonce = u"0123456789abcdef0123456789abcdef"_s;

// Sets the mode with chmod, which the umask does not filter, so a test gets exactly the bits it
// names.
bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Sets the access and the modification time to the same moment. lutimes acts on a link itself and
// does not follow it.
bool setWrittenAt(const QString &path, const QDateTime &when)
{
    // Milliseconds are split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000
    // µs.
    const qint64 ms = when.toMSecsSinceEpoch();
    const struct timeval times[2] = {{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)},
                                     {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)}};
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}

// Encodes every byte, even those that could stand as they are, so "/v" becomes "%2f%76" and the
// two UTF-8 bytes of "ü" become "%c3%bc".
QByteArray percentEncoded(const QByteArray &path)
{
    QByteArray encoded;
    for (const char c : path)
        encoded += '%' + QByteArray(1, c).toHex();
    return encoded;
}

// A request file as the command writes it.
QString writeRequest(const ClaudeCodeConnector &connector, const QString &nonce, const QByteArray &path,
                     const QByteArray &token, int mode, const QDateTime &writtenAt)
{
    // The nonce is the file's whole base name. takeRequest() gets nothing but the nonce and has to
    // find the file through it.
    const QString file = connector.requestsPath() + u'/' + nonce + u".json"_s;
    // The encoded path consists of percent signs and hex digits, so it needs no JSON escaping
    // whatever the file is called.
    test::writeFile(file, "{\"path\":\"" + percentEncoded(path) + "\",\"token\":\"" + token + "\"}");
    setMode(file, mode);
    // The time has to be set after the content, because writing the file would move its
    // modification time to the present again. Changing the mode does not touch that time.
    setWrittenAt(file, writtenAt);
    return file;
}

} // namespace

// The connector's installed files, its status, the start-up rewrite of the command, and the intake
// of hand-over requests.
class ClaudeCodeConnectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one connector through its whole life: nothing installed, connected, connected again,
    // disconnected. The expected texts come from the connector itself, so this test checks that
    // they reach the disk unchanged, while textsQuotePaths() checks what they say.
    void connectInstallsEverything()
    {
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        QCOMPARE(connector.status(), (Status{StatusKind::NotConnected, {}}));
        QVERIFY(!connector.hasOwnFiles());

        connector.connect();
        // Other accounts may read the skill and run the command, but the token and the folders
        // around the requests are open to the owner alone.
        QCOMPARE(ConnectorFixture::mode(connector.skillFilePath()), 0644);
        QCOMPARE(ConnectorFixture::mode(connector.commandPath()), 0755);
        QCOMPARE(ConnectorFixture::mode(connector.tokenPath()), 0600);
        QCOMPARE(ConnectorFixture::mode(connector.locations().supportFolder), 0700);
        QCOMPARE(ConnectorFixture::mode(connector.requestsPath()), 0700);
        QCOMPARE(test::readFile(connector.skillFilePath()), connector.skillText().toUtf8());
        QCOMPARE(test::readFile(connector.commandPath()), connector.commandText().toUtf8());
        const std::optional<QString> token = connector.storedToken();
        // The test for a value comes first, because the token is dereferenced right after it. A
        // valid token is 64 hex digits.
        QVERIFY(token && ClaudeCodeConnector::isHex(token->toLatin1(), 64));
        QCOMPARE(connector.status(), (Status{StatusKind::Connected, {}}));
        QVERIFY(connector.hasOwnFiles());

        // Connecting again replaces the token.
        connector.connect();
        // Without the first half a missing token would pass too, since an empty optional also
        // differs from the old token.
        QVERIFY(connector.storedToken() && connector.storedToken() != token);
        QCOMPARE(connector.status().kind, StatusKind::Connected);

        connector.disconnect();
        QCOMPARE(connector.status().kind, StatusKind::NotConnected);
        QVERIFY(!connector.hasOwnFiles());
        QVERIFY(!QFile::exists(connector.skillFolderPath()));
        // Folders that may hold other programs' files stay.
        QVERIFY(QFileInfo(connector.commandFolderPath()).isDir());
        QVERIFY(QFileInfo(fixture.home + u"/.claude/skills"_s).isDir());
    }

    // A setup is a kind, one space, and then either a path below the home or the file's text. The
    // blocking column names the item expected in the status, which may be a folder far above the
    // installed files: a plain file at .claude is reported as itself, not as the skill file that
    // cannot be created below it.
    void foreignItemsBlock_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("blocking");
        QTest::newRow("file at .claude") << u"file .claude"_s << u".claude"_s;
        QTest::newRow("link at .local/bin") << u"link .local/bin"_s << u".local/bin"_s;
        QTest::newRow("skill without marker")
            << u"skill ---\nname: mine\n"_s << u".claude/skills/lumvarde/SKILL.md"_s;
        QTest::newRow("command without marker")
            << u"command #!/bin/sh\necho mine\n"_s << u".local/bin/lumvarde"_s;
        QTest::newRow("link named lumvarde") << u"link .local/bin/lumvarde"_s << u".local/bin/lumvarde"_s;
    }
    // Puts one item the connector did not create in its way, and checks that status(), connect(),
    // refreshOutdatedCommand() and disconnect() all leave it alone.
    void foreignItemsBlock()
    {
        QFETCH(QString, setup);
        QFETCH(QString, blocking);
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        const QString kind = setup.section(u' ', 0, 0);
        // Takes everything after the first space, later spaces included: "command #!/bin/sh\necho
        // mine\n" gives the kind "command" and keeps the space between "echo" and "mine" in the
        // text.
        const QString rest = setup.section(u' ', 1);
        if (kind == u"file"_s) {
            QVERIFY(test::writeFile(fixture.home + u'/' + rest, "mine"));
        } else if (kind == u"link"_s) {
            // QFile::link does not create folders, so the parent has to exist first. For
            // .local/bin that is .local.
            QVERIFY(QDir().mkpath(QFileInfo(fixture.home + u'/' + rest).path()));
            // The link leads to a folder that exists and can be written to, so the connector has
            // to look at the link itself. Following it would find nothing in the way.
            QVERIFY(QFile::link(fixture.dir.path(), fixture.home + u'/' + rest));
        } else if (kind == u"skill"_s) {
            QVERIFY(test::writeFile(connector.skillFilePath(), rest.toUtf8()));
        } else {
            QVERIFY(test::writeFile(connector.commandPath(), rest.toUtf8()));
        }
        const QString path = fixture.home + u'/' + blocking;
        QCOMPARE(connector.status(), (Status{StatusKind::Blocked, path}));
        try {
            connector.connect();
            // Reached only if connect() did not throw. QFAIL records the failure and returns from
            // the test, so the handler below does not hide it.
            QFAIL("connected over a foreign item");
        } catch (const ClaudeCodeConnectorError &error) {
            QCOMPARE(error.kind(), ClaudeCodeConnectorError::Kind::foreignItem);
            QCOMPARE(error.path(), path);
            // The message shows the path relative to the home, with "~/" in front, while
            // error.path() is absolute.
            QCOMPARE(error.message(),
                     u"A file or folder Lumvarde did not create is at ~/"_s + blocking +
                         u". Lumvarde will not overwrite it: move or rename it, then connect again."_s);
        }
        // The support folder is missing, so connect() found the obstacle before it created its own
        // folder, and a refused connection leaves no half-finished installation there.
        QVERIFY(!QFile::exists(connector.locations().supportFolder));
        QVERIFY(!connector.refreshOutdatedCommand());
        // Disconnecting leaves what is not ours where it is.
        connector.disconnect();
        QCOMPARE(connector.status(), (Status{StatusKind::Blocked, path}));
    }

    // The first row has a well-formed token and fails by its mode alone. The other rows have the
    // right mode and fail by their content: the line end makes 65 bytes and is not trimmed away,
    // and upper-case hex digits do not count.
    void invalidTokens_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("mode");
        const QByteArray good(64, 'a');
        QTest::newRow("readable by others") << good << 0644;
        QTest::newRow("line end") << good + '\n' << 0600;
        QTest::newRow("upper case") << QByteArray(64, 'A') << 0600;
        QTest::newRow("63 digits") << QByteArray(63, 'a') << 0600;
    }
    // Connects first and then spoils the token file, so that the skill and the command are in
    // order and NotConnected can come only from the token.
    void invalidTokens()
    {
        QFETCH(QByteArray, token);
        QFETCH(int, mode);
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        QVERIFY(test::writeFile(connector.tokenPath(), token));
        QVERIFY(setMode(connector.tokenPath(), mode));
        QCOMPARE(connector.storedToken(), std::nullopt);
        QCOMPARE(connector.status().kind, StatusKind::NotConnected);
    }

    // The installed files must match the expected texts byte for byte: one space added to the end
    // of the command is enough to lose the connection.
    void editedFilesAreNotConnected()
    {
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        QVERIFY(test::writeFile(connector.commandPath(), connector.commandText().toUtf8() + ' '));
        QCOMPARE(connector.status().kind, StatusKind::NotConnected);

        // The application moved: the command names the old place, and start-up leaves it alone.
        connector.connect();
        // The same home seen by an application at another path. The command just installed is
        // correct for the first connector, but its APP line does not match this one.
        const ClaudeCodeConnector moved =
            ClaudeCodeConnector::inHome(fixture.home, fixture.dir.filePath(u"elsewhere/lumvarde"_s), u"/e"_s);
        QCOMPARE(moved.status().kind, StatusKind::NotConnected);
        QVERIFY(!moved.refreshOutdatedCommand());
    }

    // disconnect() removes its own files one by one and the skill folder only when nothing else is
    // in it. One foreign note therefore keeps the folder, while SKILL.md still goes.
    void disconnectKeepsOthersFiles()
    {
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        QVERIFY(test::writeFile(connector.skillFolderPath() + u"/notes.md"_s, "mine"));
        connector.disconnect();
        QVERIFY(!QFile::exists(connector.skillFilePath()));
        QVERIFY(QFile::exists(connector.skillFolderPath() + u"/notes.md"_s));

        // An empty requests folder, with no token, skill or command, already counts as a leftover.
        // hasOwnFiles() reports it, and a second disconnect() clears it away.
        QVERIFY(QDir().mkpath(connector.requestsPath()));
        QVERIFY(connector.hasOwnFiles());
        connector.disconnect();
        QVERIFY(!connector.hasOwnFiles());
    }

    // A command is rewritten when it belongs to this application and its version is older than the
    // current one or the line is missing. A version that is newer, empty or not a number is left
    // alone, and so is a command of another copy of the application.
    void commandRewrite_data()
    {
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<bool>("thisApp");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("version 1") << u"# command-version: 1"_s << true << true;
        // Blanks and tabs around the number are ignored, so this still reads as version 1.
        QTest::newRow("version 1, padded") << u"# command-version: \t1 "_s << true << true;
        // The empty string tells the test to take the line out. That differs from the "empty
        // version" row, where the line stays without a number and the command is not rewritten.
        QTest::newRow("no version line") << QString() << true << true;
        QTest::newRow("version x") << u"# command-version: x"_s << true << false;
        QTest::newRow("current version") << u"# command-version: 2"_s << true << false;
        QTest::newRow("newer version") << u"# command-version: 3"_s << true << false;
        QTest::newRow("empty version") << u"# command-version: "_s << true << false;
        QTest::newRow("another copy of the app") << u"# command-version: 1"_s << false << false;
    }
    // Ages an installed command by editing its text, then checks both the answer of
    // refreshOutdatedCommand() and the bytes left on disk.
    void commandRewrite()
    {
        QFETCH(QString, versionLine);
        QFETCH(bool, thisApp);
        QFETCH(bool, rewritten);
        // The space in the home's name puts quoted paths into the command, so they take part in
        // the rewrite as well.
        ConnectorFixture fixture(u"my home"_s);
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        QStringList lines = connector.commandText().split(u'\n');
        // The edits below address the version line by its index, so a change in the order of the
        // command's first lines has to show up here and not as a puzzling result later.
        QVERIFY(lines[2].startsWith(u"# command-version: "_s));
        if (versionLine.isEmpty())
            lines.removeAt(2);
        else
            lines[2] = versionLine;
        // The application is recognised by the APP line. It is searched for in its quoted form,
        // the way the command contains it.
        if (!thisApp)
            lines.replaceInStrings(u"APP="_s + ClaudeCodeConnector::singleQuoted(fixture.app),
                                   u"APP='/opt/other'"_s);
        // split() keeps an empty last element, so joining restores the final line end, and the
        // edited lines are the sole difference.
        const QByteArray old = lines.join(u'\n').toUtf8();
        QVERIFY(test::writeFile(connector.commandPath(), old));
        // The message has to be announced before the call. An announced message that does not come
        // fails the test, so this also proves that it is logged.
        if (rewritten)
            QTest::ignoreMessage(QtInfoMsg, "Claude Code command rewritten in the current format (2)");
        QCOMPARE(connector.refreshOutdatedCommand(), rewritten);
        // A command that is not rewritten has to keep its exact bytes, not just its version.
        QCOMPARE(test::readFile(connector.commandPath()), rewritten ? connector.commandText().toUtf8() : old);
        if (rewritten)
            QCOMPARE(ConnectorFixture::mode(connector.commandPath()), 0755);
    }

    // Paths pass through up to two layers of quoting: the shell's in the command, and the shell's
    // inside a double-quoted string in the skill. The three homes need none, single quotes, and
    // both with escapes.
    void textsQuotePaths()
    {
        ConnectorFixture plain;
        const QString plainWord = plain.home + u"/.local/bin/lumvarde"_s;
        QVERIFY(plain.connector.skillText().contains(u"  - \"Bash("_s + plainWord + u" open *)\"\n"_s));
        // Two calls have to give the same text, because an installed file is compared with a text
        // made later.
        QCOMPARE(plain.connector.skillText(), plain.connector.skillText());
        QCOMPARE(plain.connector.commandText(), plain.connector.commandText());

        ConnectorFixture spaced(u"a b"_s);
        QVERIFY(spaced.connector.skillText().contains(u"  - \"Bash('"_s + spaced.home +
                                                      u"/.local/bin/lumvarde' get-edl *)\"\n"_s));
        // The application lies beside the home and gets no space from the home's name, yet its
        // path is quoted: the command quotes it in any case, the skill only where needed.
        QVERIFY(spaced.connector.commandText().contains(u"\nAPP='"_s + spaced.app + u"'\n"_s));

        ConnectorFixture odd(u"it's \"q\\"_s);
        QVERIFY(
            odd.connector.skillText().contains(u"  - \"Bash('"_s + odd.dir.path() +
                                               u"/it'\\\\''s \\\"q\\\\/.local/bin/lumvarde' open *)\"\n"_s));
        // The command has the shell layer alone, so the double quote and the last backslash stand
        // unchanged inside the single quotes.
        QVERIFY(odd.connector.commandText().contains(
            u"\nTOKEN='"_s + odd.dir.path() +
            u"/it'\\''s \"q\\/.local/share/Lumvarde/ClaudeCode/token'\n"_s));
        QVERIFY(!odd.connector.skillText().contains(u"Mac"_s));
    }

    // A request is confirmed when mode, age and token all pass, and the logged column lists the
    // failed checks in a fixed order. Expired is true where age is the only failure and lies in
    // the past: a time in the future does not set it, nor do 90 seconds together with a wrong mode
    // and token.
    void requestChecks_data()
    {
        QTest::addColumn<int>("secondsOld");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("rightToken");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("logged");
        QTest::newRow("fresh") << 59 << 0600 << true << true << false << QString();
        QTest::newRow("too old") << 61 << 0600 << true << false << true << u"age"_s;
        QTest::newRow("from the future") << -3 << 0600 << true << false << false << u"age"_s;
        QTest::newRow("readable and wrong token") << 1 << 0644 << false << false << false << u"mode, token"_s;
        QTest::newRow("old, readable, wrong token")
            << 90 << 0644 << false << false << false << u"mode, age, token"_s;
    }
    // A request that fails a check is still returned with its path, merely unconfirmed. In both
    // cases its file is used up.
    void requestChecks()
    {
        QFETCH(int, secondsOld);
        QFETCH(int, mode);
        QFETCH(bool, rightToken);
        QFETCH(bool, confirmed);
        QFETCH(bool, expired);
        QFETCH(QString, logged);
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        // The same moment dates the file and is passed to takeRequest(), so 59 and 61 seconds are
        // exact however slowly the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The wrong token has the right length and digits, so it fails by comparison and not by
        // its form.
        const QByteArray token = rightToken ? connector.storedToken()->toLatin1() : QByteArray(64, 'b');
        // The space and the two-byte "ü" have to survive percent encoding and decoding. No such
        // video is created, so taking a request does not depend on the file being there.
        const QByteArray video = fixture.dir.filePath(u"my clip ü.mov"_s).toUtf8();
        // A negative age moves the time forward: -3 writes the file three seconds after now.
        writeRequest(connector, kNonce, video, token, mode, now.addSecs(-secondsOld));
        if (!logged.isEmpty())
            QTest::ignoreMessage(
                QtInfoMsg,
                qPrintable(u"Claude Code request not confirmed (%1): import only, no cut"_s.arg(logged)));
        const auto request = connector.takeRequest(kNonce, now, ::getuid());
        QCOMPARE(request, (ClaudeCodeConnector::Request{QString::fromUtf8(video), confirmed, expired}));
        // Used once.
        QCOMPARE(connector.takeRequest(kNonce, now, ::getuid()), std::nullopt);
        QVERIFY(QDir(connector.requestsPath()).isEmpty());
    }

    // Covers what the table in requestChecks_data() cannot express: the owner, and a connection
    // that changes while a request is waiting.
    void requestOwnerAndReplacedToken()
    {
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        writeRequest(connector, kNonce, "/v/a.mov", connector.storedToken()->toLatin1(), 0600, now);
        QTest::ignoreMessage(QtInfoMsg, "Claude Code request not confirmed (owner): import only, no cut");
        // The file belongs to the account running the test, so asking for the next user id makes
        // the owner check fail without a second account.
        QCOMPARE(connector.takeRequest(kNonce, now, ::getuid() + 1)->confirmed, false);

        writeRequest(connector, kNonce, "/v/a.mov", connector.storedToken()->toLatin1(), 0600, now);
        // Connecting again replaces the token but leaves the waiting request in place. It still
        // carries the old token and is returned unconfirmed.
        connector.connect();
        QTest::ignoreMessage(QtInfoMsg, "Claude Code request not confirmed (token): import only, no cut");
        QCOMPARE(connector.takeRequest(kNonce, now, ::getuid())->confirmed, false);

        writeRequest(connector, kNonce, "/v/a.mov", connector.storedToken()->toLatin1(), 0600, now);
        // Disconnecting goes further than a new token: the waiting request is not returned at all,
        // not even for import.
        connector.disconnect();
        QCOMPARE(connector.takeRequest(kNonce, now, ::getuid()), std::nullopt);
    }

    // Empty content marks the rows whose nonce is malformed, where no file is read or deleted. The
    // other rows have a good nonce and a bad file, which is deleted although nothing is returned.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("31 digits") << kNonce.chopped(1) << QByteArray() << false;
        QTest::newRow("33 digits") << kNonce + u'0' << QByteArray() << false;
        QTest::newRow("upper case") << kNonce.toUpper() << QByteArray() << false;
        // "../" and the remaining 29 digits make 32 characters again, so the length is right and
        // the characters alone give it away.
        QTest::newRow("climbs out") << u"../"_s + kNonce.mid(3) << QByteArray() << false;
        QTest::newRow("too large") << kNonce << QByteArray(16385, ' ') << true;
        QTest::newRow("not JSON") << kNonce << QByteArray("path=/v/a.mov") << true;
        QTest::newRow("token missing") << kNonce << QByteArray("{\"path\":\"/v/a.mov\"}") << true;
        QTest::newRow("path not text") << kNonce << QByteArray("{\"path\":1,\"token\":\"x\"}") << true;
        // "%2." has one hex digit where two are needed. The next row ends right after the percent
        // sign, where a decoder could read past the end.
        QTest::newRow("bad percent") << kNonce << QByteArray("{\"path\":\"/v/a%2.mov\",\"token\":\"x\"}")
                                     << true;
        QTest::newRow("percent at the end")
            << kNonce << QByteArray("{\"path\":\"/v/a.mov%\",\"token\":\"x\"}") << true;
        QTest::newRow("link") << kNonce << QByteArray("link") << true;
    }
    // Here takeRequest() returns nothing, in contrast to requestChecks(), where a readable request
    // with a failed check still comes back.
    void refusedRequests()
    {
        QFETCH(QString, nonce);
        QFETCH(QByteArray, content);
        QFETCH(bool, deleted);
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        connector.connect();
        // What a malformed nonce could name must stay untouched.
        const QString bystander = connector.requestsPath() + u'/' + kNonce + u".json"_s;
        const QString file = connector.requestsPath() + u'/' + nonce + u".json"_s;
        // The word "link" is a signal to this test and is not written to a file.
        if (content == "link") {
            QVERIFY(test::writeFile(fixture.dir.filePath(u"target.json"_s), "{}"));
            QVERIFY(QFile::link(fixture.dir.filePath(u"target.json"_s), file));
        } else if (!content.isEmpty()) {
            QVERIFY(test::writeFile(file, content));
            QVERIFY(setMode(file, 0600));
        } else {
            // With a malformed nonce the folder holds a file under the proper nonce, the one a
            // shortened, lengthened or upper-case name comes closest to.
            QVERIFY(test::writeFile(bystander, "{}"));
        }
        QCOMPARE(connector.takeRequest(nonce, QDateTime::currentDateTimeUtc(), ::getuid()), std::nullopt);
        // exists() follows links and would also be false for a link whose target is gone, so the
        // link itself is checked separately.
        if (deleted)
            QVERIFY(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink());
        if (content.isEmpty())
            QVERIFY(QFile::exists(bystander));
        // Deleting the request must remove the link and leave the file it points to.
        if (content == "link")
            QVERIFY(QFile::exists(fixture.dir.filePath(u"target.json"_s)));
    }
};

// The class with Q_OBJECT is defined in a source file, so the generated moc file has to be
// included after it.
LUMVARDE_TEST(ClaudeCodeConnectorTest)
#include "ClaudeCodeConnectorTest.moc"
