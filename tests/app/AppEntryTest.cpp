/*
 * Starts the built program as a separate process and checks from outside what a launch does: how
 * it exits, what it prints, what it hands to an instance that already runs and which leftover
 * files it removes. RunningApp keeps a long-lived instance going and gathers its output, so a test
 * can wait for a word such as "started" before its next step; short runs use a plain QProcess. Two
 * tests listen with SingleInstance inside the test process instead, which lets them see the exact
 * arguments handed over. The receiving side has to be up before the launch that hands over to it.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "app/SingleInstance.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

// The built program, started as a person would start it: no test-host mark, headless.
class RunningApp
{
public:
    explicit RunningApp(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"LUMVARDE_TEST_HOST"_s);
        // `extra` goes in after the test-host mark is removed, but before the platform and TMPDIR
        // are set, so those two win over whatever a caller passes.
        environment.insert(extra);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The program is killed at the end, so a fixture folder it makes is kept inside one of ours.
        environment.insert(u"TMPDIR"_s, m_tmp.path());
        m_process.setProcessEnvironment(environment);
        // With both channels merged, waitFor() finds a text whether the program wrote it to
        // standard output or to standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), arguments);
    }
    // The process is ended here, before the members go. m_tmp is declared ahead of m_process and
    // is therefore destroyed after it, so the program's TMPDIR stays in place until then.
    ~RunningApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    static QString program() { return QStringLiteral(LUMVARDE_BINARY_DIR) + u"/bin/lumvarde"_s; }

    // Waits until the program printed `text`; false when it ended or took too long.
    bool waitFor(const QByteArray &text, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        // The gathered output is searched before the state is looked at, so a text read by an
        // earlier call counts at once, and the last words of a program that has just ended are
        // still found. Each turn waits at most 100 ms, which keeps the deadline checked while
        // nothing is printed.
        while (!m_output.contains(text)) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
        }
        return true;
    }
    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Returns what waitFor() has gathered up to now; it reads nothing from the process itself.
    [[nodiscard]] QByteArray output() const { return m_output; }

private:
    QTemporaryDir m_tmp;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class AppEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSecondStartHandsOverToTheRunningApplication()
    {
        // The user's own instance (in this test's folders, unattended so that it asks no shell and
        // no keyring).
        QProcessEnvironment unattended;
        unattended.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
        unattended.insert(u"LUMVARDE_UI_TEST_SUITE"_s, u"org.lumvarde.Lumvarde.uitests.entry"_s);
        RunningApp first({}, unattended);
        QVERIFY2(first.waitFor("started"), first.output().constData());

        // A fixture run is an instance of its own: it neither hands over to the user's instance
        // nor takes later launches from it.
        RunningApp fixture({u"--lumvarde-ui-fixture=completed-empty"_s});
        QVERIFY2(fixture.waitFor("started"), fixture.output().constData());

        // This start carries no fixture option, so of the two running instances it has to find
        // `first`.
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"LUMVARDE_TEST_HOST"_s);
        second.setProcessEnvironment(environment);
        second.start(RunningApp::program(), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("started"));
        QVERIFY(first.isRunning());
        // These words come from the first instance's own output, so they show that the launch
        // arrived there, not merely that the second process ended.
        QVERIFY(first.waitFor("handed over"));
        QVERIFY(fixture.isRunning());
        QVERIFY(!fixture.output().contains("handed over"));
    }

    // With a runtime folder too deep for a socket address, the second start still hands over to
    // the first instead of opening the same library as a second application.
    void aSecondStartWithADeepRuntimeFolderHandsOver()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QString runtime = base.path() + u'/';
        // A socket address on Linux has room for about 108 bytes of path, so 150 characters cannot
        // fit, whatever name follows. A base of 30 characters with its slash gets 120 letters,
        // still a valid single folder name. The size check below fails if the base was longer than
        // 150 to begin with.
        while (runtime.size() < 150)
            runtime += u'r';
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(runtime.size(), 150);
        QProcessEnvironment deep;
        deep.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        deep.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
        deep.insert(u"LUMVARDE_UI_TEST_SUITE"_s, u"org.lumvarde.Lumvarde.uitests.entry"_s);
        RunningApp first({}, deep);
        QVERIFY2(first.waitFor("started"), first.output().constData());
        QVERIFY2(!first.output().contains("cannot listen"), first.output().constData());

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"LUMVARDE_TEST_HOST"_s);
        environment.insert(deep);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(RunningApp::program(), {});
        // The result is kept until the output has been read, so that a timeout is reported
        // together with what the program said.
        const bool ended = second.waitForFinished(60000);
        const QByteArray said = second.readAll();
        QVERIFY2(ended, said.constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!said.contains("started"), said.constData());
        QVERIFY(first.isRunning());
        QVERIFY(first.waitFor("handed over"));
    }

    void handOverGivesTheUrlToTheRunningApplication()
    {
        lumvarde::app::SingleInstance running;
        QVERIFY(running.listen());
        QSignalSpy received(&running, &lumvarde::app::SingleInstance::argumentsReceived);

        const QString url = u"lumvarde://cut?nonce=0123456789abcdef0123456789abcdef"_s;
        QProcess handOver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The Claude Code command runs without a display.
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        handOver.setProcessEnvironment(environment);
        handOver.start(RunningApp::program(), {u"--hand-over"_s, url});
        // The receiver lives in this thread and waitForFinished() runs no event loop, so the
        // signal is awaited first; the other way round, the receiver could not handle the
        // connection while the child runs.
        QVERIFY(lumvarde::test::awaitSignal(received));
        QCOMPARE(received.first().first().toStringList(), QStringList{url});
        QVERIFY(handOver.waitForFinished(20000));
        QCOMPARE(handOver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(handOver.exitCode(), 0);

        QProcess misuse;
        // Without a URL after the option there is nothing to hand over, and the program answers
        // with exit code 2, not 0.
        misuse.start(RunningApp::program(), {u"--hand-over"_s});
        QVERIFY(misuse.waitForFinished(10000));
        QCOMPARE(misuse.exitCode(), 2);
    }

    void aLaterLaunchHandsOverItsFolderWithARelativePath()
    {
        lumvarde::app::SingleInstance running;
        QVERIFY(running.listen());
        QSignalSpy received(&running, &lumvarde::app::SingleInstance::argumentsReceived);

        QTemporaryDir videos;
        QProcess later;
        later.setWorkingDirectory(videos.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"LUMVARDE_TEST_HOST"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        later.setProcessEnvironment(environment);
        later.start(RunningApp::program(), {u"clip.mp4"_s});
        QVERIFY(lumvarde::test::awaitSignal(received));
        QCOMPARE(received.first().first().toStringList(), QStringList{u"clip.mp4"_s});
        // The argument travels as it was typed, and the folder it is relative to comes as the
        // signal's second value. The comparison uses the canonical path because the temporary
        // folder may be reached through a symbolic link. No clip.mp4 is created, so handing over
        // does not depend on the file being there.
        QCOMPARE(received.first().at(1).toString(), QDir(videos.path()).canonicalPath());
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitCode(), 0);
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("help") << u"--help"_s << QByteArray("Usage: lumvarde");
        QTest::newRow("short help") << u"-h"_s << QByteArray("--version");
        QTest::newRow("version") << u"--version"_s << QByteArray("Lumvarde ");
    }

    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, printed);
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        start.setProcessEnvironment(environment);
        start.start(RunningApp::program(), {option});
        QVERIFY(start.waitForFinished(10000));
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 0);
        const QByteArray out = start.readAllStandardOutput();
        // The printed text may stand anywhere: the "-h" row looks for "--version", which is one
        // entry within the help.
        QVERIFY2(out.startsWith(printed) || out.contains(printed), out.constData());
        QVERIFY2(start.readAllStandardError().isEmpty(), "nothing else is said");
    }

    void anUnknownFixtureStopsTheStartWithAReason()
    {
        QProcess start;
        start.start(RunningApp::program(), {u"--lumvarde-ui-fixture=bogus"_s});
        QVERIFY(start.waitForFinished(10000));
        QCOMPARE(start.exitCode(), 2);
        QVERIFY(start.readAllStandardError().contains("bogus"));
    }

    void stalePrivatePayloadsAreSweptAtLaunch()
    {
        const auto folder = lumvarde::support::paths::privateTempDir();
        QVERIFY(folder);
        // Builds a name such as lumvarde-feedback-<UUID in capitals>.json in the private folder;
        // the random part keeps runs from meeting each other's files.
        const auto payload = [&](const char *prefix) {
            return *folder + u'/' + QString::fromLatin1(prefix) + u'-' +
                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
        };
        const QString stale = payload("lumvarde-feedback");
        const QString fresh = payload("lumvarde-yt-fields");
        QVERIFY(lumvarde::test::writeFile(stale, "{}"));
        QVERIFY(lumvarde::test::writeFile(fresh, "{}"));
        // Only the stale file is dated back, by 3600 seconds; the other keeps the time at which it
        // was just written, so age is what sets the two apart.
        const qint64 anHourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
        const utimbuf times{anHourAgo, anHourAgo};
        QCOMPARE(::utime(QFile::encodeName(stale).constData(), &times), 0);

        RunningApp app({u"--lumvarde-ui-fixture=fresh"_s});
        // The files are checked as soon as "started" is seen, so the sweep has to be done by the
        // time the program prints it.
        QVERIFY2(app.waitFor("started"), app.output().constData());
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(fresh));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
LUMVARDE_TEST(AppEntryTest)
#include "AppEntryTest.moc"
