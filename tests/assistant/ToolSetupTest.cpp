/*
 * Runs the status probe and the setup of the assistant tools end to end, with real child processes
 * in place of mocks. A typical test writes a small shell script into a temporary folder, reaches
 * it by full path or through a resolver that knows just that folder, and awaits the result. The
 * scripts leave files beside themselves, named after "$0", with their arguments, their standard
 * input or the pid of a child. The tests read these afterwards to learn what was really started
 * and whether a time-out or a cancel left a process behind.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "assistant/BrainCLISetup.h"
#include "assistant/ReadinessProbe.h"
#include "execution/Subprocess.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

// A resolver whose login shell reports only the fake tools' folder, so no real tool is found first.
PathResolver resolverOver(const QString &toolFolder, const QString &home)
{
    // The folder is captured by value, so the resolver does not depend on the caller's string
    // staying alive.
    return PathResolver([toolFolder]() -> std::optional<QString> { return toolFolder; }, home, QString(),
                        &PathResolver::defaultFileIsExecutable, std::nullopt);
}

// Starts from an empty environment, so PATH is the one variable in it and nothing of the test
// process's own environment is copied in.
QProcessEnvironment environmentWithPath(const QString &path)
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, path);
    return environment;
}

bool processIsGone(qint64 pid)
{
    // Signal 0 delivers nothing; the call only tells whether the pid can be signalled. A failure
    // counts as gone.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie until its new parent reaps it: gone all the same.
    QFile status(u"/proc/%1/stat"_s.arg(pid));
    // The process can vanish between the signal and this open, so a stat file that cannot be
    // opened also means gone.
    if (!status.open(QIODevice::ReadOnly))
        return true;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // search runs from the last ')' and not by splitting at spaces. In "4711 (sleep) Z 1" that is
    // index 11, and index 13 holds the state letter.
    const QByteArray line = status.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

// The status probe of the assistant tools and their install, sign-in and verification, against fake
// tools on an injected PATH.
class ToolSetupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty script means that no tool file is written at all. The expected code of -1 covers
    // both a tool that could not be started and one that ran past its time-out, so the two rows
    // look alike in the result.
    void readinessProbe_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<qint32>("exitCode");
        QTest::addColumn<QString>("stdout");
        // The output counts even though the tool exits with 1, and the newline that echo adds is
        // not part of the expected text.
        QTest::newRow("signed in") << QByteArray("#!/bin/sh\necho '{\"loggedIn\": true}'\nexit 1\n") << 10.0
                                   << 1 << u"{\"loggedIn\": true}"_s;
        QTest::newRow("silent failure") << QByteArray("#!/bin/sh\nexit 1\n") << 10.0 << 1 << QString();
        QTest::newRow("not installed") << QByteArray() << 10.0 << -1 << QString();
        // The shell starts a sleeper, notes its pid and waits, so the time-out of 1 s has to end a
        // grandchild as well as the script. "started" was already printed by then, yet the
        // expected output is empty: partial output is dropped.
        QTest::newRow("past its time-out")
            << QByteArray("#!/bin/sh\necho started\nsleep 30 &\necho $! > \"$0.pid\"\nwait\n") << 1.0 << -1
            << QString();
    }
    void readinessProbe()
    {
        QFETCH(QByteArray, script);
        QFETCH(double, timeout);
        QFETCH(qint32, exitCode);
        QFETCH(QString, stdout);
        test::TempDir dir;
        const QString tool = dir.filePath(u"tool"_s);
        if (!script.isEmpty())
            QVERIFY(test::writeScript(tool, script));
        // The child needs the system folders on its PATH, since the script calls sleep by its bare
        // name.
        const ReadinessProbeResult result = test::await(
            runReadinessProbe(tool, {u"status"_s}, environmentWithPath(u"/usr/bin:/bin"_s), timeout));
        QCOMPARE(result, (ReadinessProbeResult{exitCode, stdout}));
        QVERIFY(!hasLiveSubprocessGroups());
        // Just the time-out row writes a pid file, so the check for a surviving sleeper is skipped
        // for the others.
        if (QFile::exists(tool + u".pid"_s)) {
            const qint64 sleeper = test::readFile(tool + u".pid"_s).trimmed().toLongLong();
            // An empty or garbled pid file parses to 0. processIsGone(0) would then answer true,
            // because there is no /proc/0, and the check below would pass without having looked at
            // the sleeper.
            QVERIFY(sleeper > 0);
            QTRY_VERIFY(processIsGone(sleeper));
        }
    }

    void readinessProbeStopsWhenCancelled()
    {
        test::TempDir dir;
        const QString tool = dir.filePath(u"tool"_s);
        // The marker file shows that the script is running. exec then turns the shell itself into
        // the sleeper, so there is a single process to end.
        QVERIFY(test::writeScript(tool, "#!/bin/sh\ntouch \"$0.started\"\nexec sleep 30\n"));
        CancellationToken cancellation;
        // The time-out of 60 s is longer than the sleep of 30 s, so a quick end can come from the
        // cancel alone.
        auto probe = runReadinessProbe(tool, {}, environmentWithPath(u"/usr/bin:/bin"_s), 60, cancellation);
        // Waiting for the marker makes the cancel hit a running child. Without it the token could
        // be cancelled before the tool was started, which is a different path.
        QTRY_VERIFY(QFile::exists(tool + u".started"_s));
        cancellation.cancel();
        // A cancelled probe yields the default result and does not throw, so a caller can await it
        // as usual.
        QCOMPARE(test::await(std::move(probe)), ReadinessProbeResult{});
        QVERIFY(!hasLiveSubprocessGroups());
    }

    // The npm column holds just the body of the fake npm; install() puts the shebang and the
    // recording lines in front of it.
    void install_data()
    {
        QTest::addColumn<QByteArray>("npm");
        QTest::addColumn<BrainCLIResult>("expected");
        // The detail is the last line that is not blank, trimmed at both ends: of "fetching", "
        // added 1 package \t" and an empty line, "added 1 package" remains.
        QTest::newRow("trailing blank lines")
            << QByteArray("printf 'fetching\\n  added 1 package \\t\\n\\n'\n")
            << BrainCLIResult{true, u"added 1 package"_s};
        // With nothing printed, the text after "exit 2: " stays empty; the prefix is kept all the
        // same.
        QTest::newRow("silent failure") << QByteArray("exit 2\n") << BrainCLIResult{false, u"exit 2: "_s};
        QTest::newRow("permission, older npm")
            << QByteArray("echo 'npm ERR! code EACCES' >&2\nexit 243\n")
            << BrainCLIResult{false, u"npm was not allowed to write its files (permission denied). Make sure "
                                     u"~/.local and npm’s cache folder belong to you, then install again."_s};
        // What npm 10 prints after its retries when there is no network: the cause, and the log in
        // the home folder.
        QTest::newRow("offline")
            << QByteArray(
                   "cat >&2 <<'END'\nnpm error code EAI_AGAIN\nnpm error syscall getaddrinfo\n"
                   "npm error errno EAI_AGAIN\nnpm error request to https://registry.npmjs.org/x failed, "
                   "reason: getaddrinfo EAI_AGAIN registry.npmjs.org\nnpm error A complete log of this "
                   "run can be found in: @HOME@/.npm/_logs/2026-12-14T10_00_00_000Z-debug-0.log\nEND\n"
                   "exit 1\n")
            << BrainCLIResult{false,
                              u"The npm registry could not be reached: this computer seems to be offline, "
                              u"or the registry or a proxy on the way does not answer. Check the connection, "
                              u"then install again.\nnpm’s log: ~/.npm/_logs/"
                              u"2026-12-14T10_00_00_000Z-debug-0.log"_s};
        // The line with the bare code is passed over and the next one is quoted. The log lies
        // outside the home folder, so its path is shown in full and not shortened with ~.
        QTest::newRow("unknown cause keeps npm's own words")
            << QByteArray(
                   "cat >&2 <<'END'\nnpm error code EWHATEVER\nnpm error something odd happened\n"
                   "npm error A complete log of this run can be found in: /var/log/npm.log\nEND\nexit 1\n")
            << BrainCLIResult{false, u"exit 1: something odd happened\nnpm’s log: /var/log/npm.log"_s};
        QTest::newRow("silent success") << QByteArray("true\n") << BrainCLIResult{true, QString()};
    }
    void install()
    {
        QFETCH(QByteArray, npm);
        QFETCH(BrainCLIResult, expected);
        test::TempDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        // Serves as the user's home folder. @HOME@ in a row's script becomes this path, which is
        // how the offline row can expect its log to be shown below ~.
        const QString home = dir.filePath(u"home"_s);
        QVERIFY(QDir().mkpath(home));
        // Records its arguments and what its standard input is before it answers.
        QVERIFY(test::writeScript(bin + u"/npm"_s, "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                                   "readlink /proc/$$/fd/0 > \"$0.stdin\"\n" +
                                                       npm.replace("@HOME@", QFile::encodeName(home))));
        const BrainCLISetup setup = BrainCLISetup::standard(resolverOver(bin, home));
        const BrainCLIResult result = test::await(setup.runInstall(BrainCLI::claude));
        // The detail is compared before the flag, so a mismatch prints the text that explains it
        // and not just true against false.
        QCOMPARE(result.detail, expected.detail);
        QCOMPARE(result.ok, expected.ok);
        // Installed for this user only: nothing runs elevated or writes outside the home folder.
        QCOMPARE(QString::fromUtf8(test::readFile(bin + u"/npm.args"_s)).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"i"_s, u"-g"_s, u"--prefix"_s, home + u"/.local"_s,
                              u"@anthropic-ai/claude-code"_s}));
        // With /dev/null as its input npm reads end of file at a prompt, so it cannot hang waiting
        // for an answer nobody can type.
        QCOMPARE(test::readFile(bin + u"/npm.stdin"_s).trimmed(), QByteArray("/dev/null"));
        // The command shown to the user abbreviates the home folder to ~, while the one that ran
        // got the absolute path: no shell is there to expand a tilde in an argument.
        QCOMPARE(setup.displayInstallCommand(BrainCLI::claude),
                 u"npm i -g --prefix ~/.local @anthropic-ai/claude-code"_s);
    }

    void missingToolIsReportedByEnv()
    {
        test::TempDir dir;
        const BrainCLISetup setup = BrainCLISetup::standard(resolverOver(dir.path(), dir.path()));
        ProcessInstallRunner runner;
        const BrainCLIResult result =
            test::await(runner.run(u"no-such-tool-anywhere"_s, {}, environmentWithPath(dir.path())));
        QVERIFY(!result.ok);
        // 127 is the usual status of env for a command it cannot find, so a missing tool arrives
        // as an ordinary failed result whose text names it.
        QVERIFY2(result.detail.startsWith(u"exit 127: "_s), qPrintable(result.detail));
        QVERIFY(result.detail.contains(u"no-such-tool-anywhere"_s));
    }

    void login()
    {
        test::TempDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        // All three tools get a working script, gemini too, so the absence of gemini.ran further
        // down shows that it was not started, not that it could not be.
        for (const QString &tool : {u"claude"_s, u"codex"_s, u"gemini"_s})
            QVERIFY(test::writeScript(bin + u'/' + tool,
                                      "#!/bin/sh\necho \"$@\" > \"$0.ran\"\necho 'Signed in.'\n"));
        const BrainCLISetup setup = BrainCLISetup::standard(resolverOver(bin, dir.path()));

        QCOMPARE(test::await(setup.runLogin(BrainCLI::claude)), (BrainCLIResult{true, u"Signed in."_s}));
        QCOMPARE(test::readFile(bin + u"/claude.ran"_s).trimmed(), QByteArray("auth login"));
        QCOMPARE(test::await(setup.runLogin(BrainCLI::codex)), (BrainCLIResult{true, u"Signed in."_s}));
        QCOMPARE(test::readFile(bin + u"/codex.ran"_s).trimmed(), QByteArray("login"));

        // For gemini there is no sign-in command to run: runLogin() answers with instructions as a
        // failed result.
        const BrainCLIResult gemini = test::await(setup.runLogin(BrainCLI::gemini));
        QVERIFY(!gemini.ok);
        QVERIFY(gemini.detail.startsWith(u"Start `gemini` once in a terminal"_s));
        QVERIFY(!QFile::exists(bin + u"/gemini.ran"_s));

        QCOMPARE(BrainCLISetup::displayLoginCommand(BrainCLI::claude), u"claude auth login"_s);
        QCOMPARE(BrainCLISetup::displayLoginCommand(BrainCLI::codex), u"codex login"_s);
        QCOMPARE(BrainCLISetup::displayLoginCommand(BrainCLI::gemini), u"gemini"_s);
    }

    void loginGivesUp()
    {
        test::TempDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        // The sleeper is a child of the script, so giving up has to end the whole group; ending
        // the shell alone would leave it running for 30 s.
        QVERIFY(test::writeScript(bin + u"/codex"_s, "#!/bin/sh\nsleep 30 &\necho $! > \"$0.pid\"\nwait\n"));
        BrainCLISetup setup = BrainCLISetup::standard(resolverOver(bin, dir.path()));
        setup.setLoginTimeoutSeconds(1);
        const BrainCLIResult result = test::await(setup.runLogin(BrainCLI::codex));
        QVERIFY(!result.ok);
        QVERIFY2(result.detail.startsWith(u"Gave up after 1 s"_s), qPrintable(result.detail));
        QVERIFY(!hasLiveSubprocessGroups());
        QTRY_VERIFY(processIsGone(test::readFile(bin + u"/codex.pid"_s).trimmed().toLongLong()));
    }

    // The temporary folder is not known while the table is built, so the rows write <bin> and
    // verify() puts the real path in.
    void verify_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("detail");
        QTest::newRow("version") << QByteArray("#!/bin/sh\necho 'codex-cli 1.2.3'\n") << true
                                 << u"<bin>/codex: codex-cli 1.2.3"_s;
        // Without output the detail is the path alone, with no colon after it.
        QTest::newRow("no output") << QByteArray("#!/bin/sh\nexit 0\n") << true << u"<bin>/codex"_s;
        QTest::newRow("failing") << QByteArray("#!/bin/sh\necho broken\nexit 3\n") << false
                                 << u"exit 3: broken"_s;
        QTest::newRow("missing") << QByteArray() << false << u"codex not found"_s;
    }
    void verify()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, ok);
        QFETCH(QString, detail);
        test::TempDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        // The "missing" row writes no script, so the folder is created here for the resolver to
        // have an existing but empty place to look in.
        QVERIFY(QDir().mkpath(bin));
        if (!script.isEmpty())
            QVERIFY(test::writeScript(bin + u"/codex"_s, script));
        // No fallback folder may hold a real codex for the "missing" row to mean anything.
        if (script.isEmpty() && QFile::exists(u"/usr/bin/codex"_s))
            QSKIP("a real codex is installed");
        const BrainCLISetup setup = BrainCLISetup::standard(resolverOver(bin, dir.path()));
        const BrainCLIResult result = test::await(setup.verify(BrainCLI::codex));
        QCOMPARE(result, (BrainCLIResult{ok, QString(detail).replace(u"<bin>"_s, bin)}));
    }

    void toolNames()
    {
        QCOMPARE(BrainCLIs::fromRawValue(u"gemini"_s), std::optional(BrainCLI::gemini));
        // The lookup is case-sensitive, and an unknown name gives an empty optional, not a default
        // tool.
        QCOMPARE(BrainCLIs::fromRawValue(u"Claude"_s), std::nullopt);
        QCOMPARE(BrainCLIs::rawValue(BrainCLI::codex), u"codex"_s);
    }
};

// The .moc file is included below because a Q_OBJECT class declared in a source file needs its
// meta-object code in the same translation unit.
LUMVARDE_TEST(ToolSetupTest)
#include "ToolSetupTest.moc"
