/*
 * Runs the installed `lumvarde` command under a real bash and checks its output, its exit code and
 * what it hands on. Small shell scripts take the place of the application and, in the gateway
 * test, of the engine's Python; each writes its arguments to a file beside itself, which the test
 * reads back. Each test has its own connector fixture and calls connect before running the
 * command. The last test uses the engine from the resources folder and is skipped where there is
 * none.
 */
#include "TestMain.h"

#include "ConnectorFixture.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;
using test::ConnectorFixture;

namespace {

// What one run of the command left behind. A default one stands for a run that did not end
// normally.
struct CommandRun
{
    // Not a status a finished command can give, so a timeout or a crash fails each comparison of
    // exit codes.
    int exitCode = -1;
    QString stdout;
    QString stderr;
};

// Runs the installed command with bash, as Claude Code would, from `folder`.
CommandRun runCommand(const ClaudeCodeConnector &connector, const QString &folder,
                      const QStringList &arguments,
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    // A command that tried to read input would get end of file at once instead of hanging until
    // the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    // Bash gets the script as an argument, so the run does not depend on the file's execute
    // permission.
    process.start(u"/bin/bash"_s, QStringList{connector.commandPath()} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        // Collects the killed process before the QProcess object is destroyed.
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Records how it was called, as the application would be.
const QByteArray kFakeApp =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit \"${FAKE_APP_STATUS:-0}\"\n";

// A cut the stand-in engine accepts: two kept spans around a removed silence.
const QByteArray kCut = R"({"version": 1,
 "source": {"path": "/v/clip.mov", "fps": 30, "duration_s": 6.0, "sample_rate": 48000},
 "transcript_ref": "transcript.clean.json", "policy": "standard",
 "segments": [
  {"keep": true, "start_s": 0, "end_s": 2, "word_idx_range": [0, 4], "reason": "content", "snapped_to_silence": false},
  {"keep": false, "start_s": 2, "end_s": 3.5, "reason": "silence", "snapped_to_silence": true},
  {"keep": true, "start_s": 3.5, "end_s": 6, "word_idx_range": [5, 9], "reason": "content", "snapped_to_silence": false}],
 "render": {"reencode": true}, "audit": {"proposed_by": "x"}})";

} // namespace

// The installed `lumvarde` command run by bash: the hand-over of a video, and the narrow gateway to
// the engine's read-only verbs.
class ClaudeCodeCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one hand-over from the shell to the connector: the application receives only a link
    // with a nonce, while the path travels in a request file named after that nonce.
    void openHandsTheVideoOver()
    {
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        QVERIFY(test::writeScript(fixture.app, kFakeApp));
        connector.connect();
        const QString folder = fixture.dir.filePath(u"videos"_s);
        QVERIFY(test::writeFile(folder + u"/clip.mp4"_s, "movie"));

        // The name is given relative to the working directory; the output and the request must
        // both carry the full path.
        const CommandRun run = runCommand(connector, folder, {u"open"_s, u"clip.mp4"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.stdout,
                 u"Handed "_s + folder +
                     u"/clip.mp4 to Lumvarde. Approving and exporting stay with the person, in the app.\n"_s);
        // The script prints one argument to a line, and skipping empty parts drops the piece after
        // the last line break.
        const QStringList handed =
            QString::fromUtf8(test::readFile(fixture.app + u".args"_s)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(handed.size(), 2);
        QCOMPARE(handed[0], u"--hand-over"_s);
        // 32 lower-case hex digits and nothing after them, so the link cannot carry the path as
        // well.
        const QRegularExpressionMatch match =
            QRegularExpression(u"^lumvarde://cut\\?nonce=([0-9a-f]{32})$"_s).match(handed[1]);
        QVERIFY2(match.hasMatch(), qPrintable(handed[1]));
        const QString nonce = match.captured(1);

        // Hidden files are listed too, so a temporary file left over from writing the request
        // would fail the comparison.
        const QStringList requests = QDir(connector.requestsPath()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(requests, QStringList{nonce + u".json"_s});
        // Readable and writable by the owner alone.
        QCOMPARE(ConnectorFixture::mode(connector.requestsPath() + u'/' + requests.first()), 0600);

        const auto request = connector.takeRequest(nonce, QDateTime::currentDateTimeUtc(), ::getuid());
        // The flags are confirmed and not expired: the connector accepts what the script wrote as
        // its own.
        QCOMPARE(request, (ClaudeCodeConnector::Request{folder + u"/clip.mp4"_s, true, false}));
        // Taking a request uses it up, so the same link does not work twice.
        QCOMPARE(connector.takeRequest(nonce, QDateTime::currentDateTimeUtc(), ::getuid()), std::nullopt);
    }

    // The token column says what to do with the connector's token file: "missing" removes it,
    // other text replaces it, and an empty value leaves it as connect wrote it.
    void openRefuses_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("appStatus");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QStringList clip{u"open"_s, u"clip.mp4"_s};
        QTest::newRow("missing file")
            << QString() << QStringList{u"open"_s, u"gone.mp4"_s} << 0 << 1 << u"lumvarde: no such file: "_s;
        QTest::newRow("two files") << QString() << QStringList{u"open"_s, u"a"_s, u"b"_s} << 0 << 2
                                   << u"usage: lumvarde open <video file>"_s;
        QTest::newRow("no token") << u"missing"_s << clip << 0 << 1
                                  << u"lumvarde: Lumvarde is not connected."_s;
        // One digit short of the 64 expected.
        QTest::newRow("63 digits") << QString(63, u'a') << clip << 0 << 1
                                   << u"lumvarde: Lumvarde is not connected."_s;
        // The right length, but only lower-case digits are accepted.
        QTest::newRow("upper case") << QString(64, u'A') << clip << 0 << 1
                                    << u"lumvarde: Lumvarde is not connected."_s;
        // The one row that gets as far as the application, whose status 3 becomes the command's
        // own.
        QTest::newRow("the application fails") << QString() << clip << 3 << 3 << QString();
    }
    void openRefuses()
    {
        QFETCH(QString, token);
        QFETCH(QStringList, arguments);
        QFETCH(int, appStatus);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        ConnectorFixture fixture;
        const ClaudeCodeConnector &connector = fixture.connector;
        QVERIFY(test::writeScript(fixture.app, kFakeApp));
        connector.connect();
        // Done after connect, which is what sets the connection up in the first place.
        if (token == u"missing"_s)
            QVERIFY(QFile::remove(connector.tokenPath()));
        else if (!token.isEmpty())
            QVERIFY(test::writeFile(connector.tokenPath(), token.toUtf8()));
        const QString folder = fixture.dir.filePath(u"videos"_s);
        QVERIFY(test::writeFile(folder + u"/clip.mp4"_s, "movie"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Read by the script in place of the application, which exits with this number.
        environment.insert(u"FAKE_APP_STATUS"_s, QString::number(appStatus));

        const CommandRun run = runCommand(connector, folder, arguments, environment);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.stderr.startsWith(message), qPrintable(run.stderr));
        // No copy of the token is left behind.
        QVERIFY(QDir(connector.requestsPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The script leaves its record only if it was started. A row with status 0 must be refused
        // before that point; the row with status 3 must reach it.
        QCOMPARE(QFile::exists(fixture.app + u".args"_s), appStatus != 0);
    }

    // Empty engine arguments mean that the engine must not be started. "<pwd>" stands for the
    // working folder, whose name is known only once the test runs.
    void gatewayPassesOnlyItsOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("engineArguments");
        QTest::newRow("help") << QStringList{} << 0 << QStringList{};
        QTest::newRow("other verb") << QStringList{u"render"_s, u"x"_s} << 2 << QStringList{};
        // The relative file name is made absolute because the engine runs in its own folder, where
        // e.json would mean another file. The mode is not a path and stays as it is.
        QTest::newRow("get-edl") << QStringList{u"get-edl"_s, u"--edl"_s, u"e.json"_s, u"--mode"_s,
                                                u"summary"_s}
                                 << 0
                                 << QStringList{u"get-edl"_s, u"--edl"_s, u"<pwd>/e.json"_s, u"--mode"_s,
                                                u"summary"_s};
        // A value joined with an equals sign is accepted too, and an absolute path passes
        // unchanged.
        QTest::newRow("get-edl joined")
            << QStringList{u"get-edl"_s, u"--edl=/abs/e.json"_s, u"--mode=full"_s} << 0
            << QStringList{u"get-edl"_s, u"--edl=/abs/e.json"_s, u"--mode=full"_s};
        // The option is refused for this verb although qa takes it: each verb has its own list.
        QTest::newRow("get-edl writes nothing")
            << QStringList{u"get-edl"_s, u"--edl"_s, u"e.json"_s, u"--out"_s, u"r.json"_s} << 2
            << QStringList{};
        QTest::newRow("get-edl has no contact sheet")
            << QStringList{u"get-edl"_s, u"--edl"_s, u"e.json"_s, u"--contact-sheet"_s} << 2 << QStringList{};
        // Paths are completed in each spelling: as the bare video, after a space and after an
        // equals sign. The absolute one behind -o is left alone.
        QTest::newRow("qa") << QStringList{u"qa"_s,       u"clip.mp4"_s,       u"--edl"_s,
                                           u"e.json"_s,   u"--out=r.json"_s,   u"-o"_s,
                                           u"/r2.json"_s, u"--contact-sheet"_s}
                            << 0 << QStringList{u"qa"_s,           u"<pwd>/clip.mp4"_s,     u"--edl"_s,
                                                u"<pwd>/e.json"_s, u"--out=<pwd>/r.json"_s, u"-o"_s,
                                                u"/r2.json"_s,     u"--contact-sheet"_s};
        // Option names have to match in full; --ou is refused and not read as the start of --out.
        QTest::newRow("abbreviation")
            << QStringList{u"qa"_s, u"clip.mp4"_s, u"--ou"_s, u"report.json"_s} << 2 << QStringList{};
        // An option that needs a value and comes last is refused before the engine sees it.
        QTest::newRow("missing value")
            << QStringList{u"qa"_s, u"clip.mp4"_s, u"--edl"_s} << 2 << QStringList{};
    }
    void gatewayPassesOnlyItsOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, engineArguments);
        test::TempDir dir;
        const QString engine = dir.filePath(u"engine"_s);
        // Takes the place of the engine's Python and records its working directory, the cache
        // variable and then its arguments, one to a line.
        QVERIFY(test::writeScript(
            engine + u"/python/bin/python3"_s,
            "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$NUMBA_CACHE_DIR\" \"$@\" > \"$0.args\"\n"));
        ConnectorFixture fixture(u"home"_s, engine);
        fixture.connector.connect();
        const QString folder = fixture.dir.filePath(u"work"_s);
        QVERIFY(QDir().mkpath(folder));

        const CommandRun run = runCommand(fixture.connector, folder, arguments);
        QCOMPARE(run.exitCode, exitCode);
        const QString recorded = engine + u"/python/bin/python3.args"_s;
        if (engineArguments.isEmpty()) {
            // Neither help nor a refusal may start the engine, so its record must not exist.
            QVERIFY(!QFile::exists(recorded));
            if (arguments.isEmpty())
                QVERIFY(run.stdout.startsWith(u"lumvarde: hands videos to Lumvarde and reads the cut.\n"_s));
            return;
        }
        // In the order the script prints: working directory, cache folder, then the module call
        // and the checked arguments. The replacement changes engineArguments in place, which is
        // this row's own copy.
        const QStringList expected =
            QStringList{engine, fixture.home + u"/.cache/Lumvarde/numba"_s, u"-m"_s, u"helpers.agent_cli"_s} +
            engineArguments.replaceInStrings(u"<pwd>"_s, folder);
        // An unset cache variable would print an empty line, which is skipped here, and the lists
        // would then differ in length.
        QCOMPARE(QString::fromUtf8(test::readFile(recorded)).split(u'\n', Qt::SkipEmptyParts), expected);
    }

    void standInEngineReadsTheCut()
    {
        const QString engine = qEnvironmentVariable("LUMVARDE_RESOURCES") + u"/engine"_s;
        // Without the engine's files there is nothing to run, so the test is skipped and not
        // failed.
        if (!QFile::exists(engine + u"/helpers/agent_cli.py"_s))
            QSKIP("the engine is not laid out");
        ConnectorFixture fixture(u"home"_s, engine);
        fixture.connector.connect();
        const QString folder = fixture.dir.filePath(u"clip/edit/clip"_s);
        QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s, kCut));

        const CommandRun summary =
            runCommand(fixture.connector, folder,
                       {u"get-edl"_s, u"--edl"_s, u"edit.edl.json"_s, u"--mode"_s, u"summary"_s});
        QCOMPARE(summary.exitCode, 0);
        // Two kept spans: (2 - 0) + (6 - 3.5) = 4.5 seconds.
        QVERIFY2(summary.stdout.contains(u"\"kept_s\": 4.5"_s), qPrintable(summary.stdout + summary.stderr));
        // Status 1, unlike the 2 for a refused command line: the arguments were in order, but the
        // file is not there.
        QCOMPARE(
            runCommand(fixture.connector, folder, {u"get-edl"_s, u"--edl"_s, u"missing.json"_s}).exitCode, 1);
    }
};

LUMVARDE_TEST(ClaudeCodeCommandTest)
#include "ClaudeCodeCommandTest.moc"
