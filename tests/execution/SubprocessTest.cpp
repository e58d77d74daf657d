#include "TestMain.h"
#include "TestSupport.h"

#include "execution/ProcessSpawn.h"
#include "execution/Subprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// The application's own refusal, which must reach the caller unchanged.
struct AppRefusal
{
    QString text;
};

SubprocessRequest shell(const QString &script)
{
    SubprocessRequest request;
    request.executablePath = u"/bin/sh"_s;
    request.argv = {u"-c"_s, script};
    request.timeoutSeconds = 20;
    return request;
}

// A tool that runs until it is stopped.
SubprocessRequest sleeper(const CancellationToken &token = {})
{
    SubprocessRequest request;
    request.executablePath = u"sleep"_s;
    request.argv = {u"900"_s};
    request.cancellation = token;
    return request;
}

// Runs the request and returns the launcher's error; fails the test when there was none.
std::optional<SubprocessError> errorOf(SubprocessRequest request)
{
    try {
        test::await(runSubprocess(std::move(request)));
    } catch (const SubprocessError &error) {
        return error;
    }
    return std::nullopt;
}

// Whether a process is gone (or only a zombie nobody has collected yet).
bool processIsGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

} // namespace

class SubprocessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionOutputComesBackAtOnce()
    {
        const SubprocessResult result = test::await(runSubprocess(shell(u"printf '1.2.3\\n'"_s)));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdout, u"1.2.3"_s);
        QCOMPARE(result.stderrTail, QString());
    }

    void backgroundWorkYieldsTheCores_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("lowered");
        QTest::newRow("background") << true << 10;
        QTest::newRow("foreground") << false << 0;
    }

    void backgroundWorkYieldsTheCores()
    {
        QFETCH(bool, background);
        QFETCH(int, lowered);
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        // The tool and what it starts in turn.
        SubprocessRequest request =
            shell(u"cut -d' ' -f19 /proc/$$/stat; sh -c \"cut -d' ' -f19 /proc/\\$\\$/stat\""_s);
        request.background = background;
        const SubprocessResult result = test::await(runSubprocess(request));
        QCOMPARE(result.exitCode, 0);
        const QString expected = QString::number(std::min(own + lowered, 19));
        QCOMPARE(result.stdout, expected + u'\n' + expected);
    }

    void nonZeroExitAndSignalsAreResults()
    {
        QCOMPARE(test::await(runSubprocess(shell(u"exit 3"_s))).exitCode, 3);
        // A tool killed by a signal reports the signal's number, not 128 plus it.
        QCOMPARE(test::await(runSubprocess(shell(u"kill -9 $$"_s))).exitCode, 9);
    }

    void backgroundChildHoldingTheOutputIsStopped()
    {
        test::TempDir dir;
        const QString pidFile = dir.filePath(u"pid"_s);
        // The sleeper outlives the suite's own time-out: only the group's stop after the drain grace
        // ends the call.
        SubprocessRequest request = shell(u"sleep 900 & echo $! > '%1'; echo v1"_s.arg(pidFile));
        request.postExitDrainGraceSeconds = 0.2;
        QElapsedTimer clock;
        clock.start();
        const SubprocessResult result = test::await(runSubprocess(request));
        QCOMPARE(result.stdout, u"v1"_s);
        // The drain grace, then half a second between terminate and kill: never sooner.
        QVERIFY2(clock.elapsed() >= 650, qPrintable(QString::number(clock.elapsed())));
        const qint64 sleeper = test::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(sleeper > 0);
        QTRY_VERIFY(processIsGone(sleeper));
    }

    void timeOutStopsTheTool()
    {
        SubprocessRequest request;
        request.executablePath = u"sleep"_s;
        // Outlives the suite's own time-out: only the time-out ends it.
        request.argv = {u"900"_s};
        request.timeoutSeconds = 2;
        QElapsedTimer clock;
        clock.start();
        const auto error = errorOf(request);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(error);
        QCOMPARE(*error, SubprocessError::timedOut(2));
        QCOMPARE(error->description(), u"timedOut(2)"_s);
        QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));

        // No time at all: out right after the start, plus the group's stop.
        request.timeoutSeconds = 0;
        QCOMPARE(errorOf(request), SubprocessError::timedOut(0));
    }

    void missingToolsAreReported()
    {
        SubprocessRequest bare;
        bare.executablePath = u"lumvarde-no-such-tool"_s;
        QCOMPARE(errorOf(bare), SubprocessError::notInstalled(u"lumvarde-no-such-tool"_s));

        SubprocessRequest absolute;
        absolute.executablePath = u"/nonexistent/lumvarde-no-such-tool"_s;
        const auto error = errorOf(absolute);
        QVERIFY(error);
        QCOMPARE(error->kind(), SubprocessError::Kind::launchFailed);
        QVERIFY(!error->underlying().isEmpty());

        // A working folder that does not exist: nothing starts.
        test::TempDir dir;
        SubprocessRequest elsewhere = shell(u"touch '%1'"_s.arg(dir.filePath(u"ran"_s)));
        elsewhere.currentDirectory = dir.filePath(u"missing"_s);
        QCOMPARE(errorOf(elsewhere)->kind(), SubprocessError::Kind::launchFailed);
        QVERIFY(!QFile::exists(dir.filePath(u"ran"_s)));
    }

    void toolStartsClean()
    {
        // A descriptor the application left inheritable, and a signal it ignores: neither may
        // reach the tool.
        const int leaked = ::open("/dev/null", O_RDONLY);
        QVERIFY(leaked >= 3);
        struct sigaction ignore
        {
        };
        struct sigaction previous
        {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);

        SubprocessRequest request;
        request.executablePath = u"/usr/bin/python3"_s;
        request.argv = {u"-c"_s, uR"(
import ctypes, os
fds = []
for fd in range(3, 1024):
    try:
        os.fstat(fd)
        fds.append(fd)
    except OSError:
        pass
print("fds", fds)
print("leader", os.getpgrp() == os.getpid())
sig = ctypes.c_int(0)
ctypes.CDLL(None).prctl(2, ctypes.byref(sig))
print("deathsig", sig.value)
)"_s};
        const SubprocessResult result = test::await(runSubprocess(request));
        // Python ignores SIGPIPE itself, so the signal mask is read by a plain tool.
        request.executablePath = u"grep"_s;
        request.argv = {u"SigIgn"_s, u"/proc/self/status"_s};
        const SubprocessResult signals = test::await(runSubprocess(request));
        ::sigaction(SIGPIPE, &previous, nullptr);
        ::close(leaked);

        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdout.split(u'\n'), QStringList({u"fds []"_s, u"leader True"_s, u"deathsig 9"_s}));
        const qulonglong ignored = signals.stdout.section(u'\t', 1).toULongLong(nullptr, 16);
        QVERIFY2((ignored & (1ULL << (SIGPIPE - 1))) == 0, qPrintable(signals.stdout));
    }

    void stderrTailIsBoundedAndMasked()
    {
        // 10 000 bytes: a byte, then two-byte characters, so the cut falls inside one.
        SubprocessRequest request;
        request.executablePath = u"/usr/bin/python3"_s;
        request.argv = {u"-c"_s, u"import sys; sys.stderr.write('x' + '\\u00e4' * 4999 + 'y')"_s};
        SubprocessResult result = test::await(runSubprocess(request));
        QByteArray tail = result.stderrTail.toUtf8();
        QVERIFY(tail.size() <= 4096);
        QVERIFY(tail.size() >= 4090);
        QVERIFY(tail.endsWith("\xc3\xa4y"));
        QVERIFY(tail.startsWith("\xc3\xa4"));

        // Whole lines after a cut one: the cut line goes; secrets and the home folder are masked.
        request = shell(u"head -c 6000 /dev/zero | tr '\\0' a >&2; echo >&2; "
                        "echo 'Authorization: Bearer abc123' >&2; echo \"open $HOME/x.mov\" >&2; exit 1"_s);
        result = test::await(runSubprocess(request));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.stderrTail, u"Authorization: Bearer [REDACTED]\nopen ~/x.mov"_s);
    }

    void standardInputIsWritten()
    {
        SubprocessRequest request;
        request.executablePath = u"cat"_s;
        request.stdin = u"grüße\n"_s;
        QCOMPARE(test::await(runSubprocess(request)).stdout, u"grüße"_s);
    }

    void refusedConsentSendsNothing_data()
    {
        QTest::addColumn<int>("refuseAtCall");
        QTest::newRow("before the start") << 1;
        QTest::newRow("before standard input") << 2;
    }

    void refusedConsentSendsNothing()
    {
        QFETCH(int, refuseAtCall);
        test::TempDir dir;
        const QString received = dir.filePath(u"received"_s);
        SubprocessRequest request = shell(u"cat > '%1'"_s.arg(received));
        request.stdin = u"private words"_s;
        int calls = 0;
        request.authorizeSend = [&calls, refuseAtCall] {
            if (++calls == refuseAtCall)
                throw SubprocessError::cancelled();
        };
        QCOMPARE(errorOf(request), SubprocessError::cancelled());
        QCOMPARE(calls, refuseAtCall);
        QCOMPARE(test::readFile(received), QByteArray());
    }

    void applicationRefusalsPassUnchanged()
    {
        test::TempDir dir;
        const QString received = dir.filePath(u"received"_s);
        SubprocessRequest request = shell(u"cat > '%1'"_s.arg(received));
        request.stdin = u"private words"_s;
        request.stdinCheck = [] { throw AppRefusal{u"marks changed"_s}; };
        bool refused = false;
        try {
            test::await(runSubprocess(request));
        } catch (const AppRefusal &refusal) {
            refused = refusal.text == u"marks changed"_s;
        }
        QVERIFY(refused);
        QCOMPARE(test::readFile(received), QByteArray());

        // The consent hook's own refusal before the start, too.
        request.stdinCheck = {};
        request.authorizeSend = [] { throw AppRefusal{u"not allowed"_s}; };
        refused = false;
        try {
            test::await(runSubprocess(request));
        } catch (const AppRefusal &refusal) {
            refused = refusal.text == u"not allowed"_s;
        }
        QVERIFY(refused);
    }

    void cancellationStopsTheTool()
    {
        CancellationToken token;
        QTimer::singleShot(200, [token] { token.cancel(); });
        QCOMPARE(errorOf(sleeper(token)), SubprocessError::cancelled());

        // Already cancelled: nothing starts.
        test::TempDir dir;
        SubprocessRequest late = shell(u"touch '%1'"_s.arg(dir.filePath(u"ran"_s)));
        late.cancellation = token;
        QCOMPARE(errorOf(late), SubprocessError::cancelled());
        QVERIFY(!QFile::exists(dir.filePath(u"ran"_s)));
    }

    // The stop comes before the tool has even started: it still reaches the tool, and nothing
    // is left running or unreaped.
    void cancellingWhileTheToolStartsStopsIt()
    {
        CancellationToken token;
        QCoro::Task<SubprocessResult> running = runSubprocess(sleeper(token));
        token.cancel();
        try {
            test::await(std::move(running));
            QFAIL("the cancelled tool ran to its end");
        } catch (const SubprocessError &error) {
            QCOMPARE(error, SubprocessError::cancelled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hasLiveSubprocessGroups(), 60000);
    }

    void quittingKillsRunningTools()
    {
        QCoro::Task<SubprocessResult> running = runSubprocess(sleeper());
        killAllSubprocessGroups();
        QCOMPARE(test::await(std::move(running)).exitCode, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!hasLiveSubprocessGroups(), 60000);
    }

    // The calling thread hands its start over and goes on: here the spawning thread is held by an
    // earlier start until this thread's call has returned, which a waiting call never would.
    void startingAToolNeverHoldsTheCallingThread()
    {
        QSemaphore handedOver;
        std::atomic<int> held{0}; // 1 while held, 2 released in time, 3 never released
        QObject context;
        spawn::Request first;
        first.executablePath = u"/bin/true"_s;
        spawn::startGroupLeaderLater(
            first, &context,
            [](spawn::Result result) {
                int status = 0;
                if (result.pid > 0)
                    ::waitpid(result.pid, &status, 0);
            },
            [&](spawn::Result) {
                held = 1;
                held = handedOver.tryAcquire(1, 60000) ? 2 : 3;
            });
        QTRY_COMPARE_WITH_TIMEOUT(held.load(), 1, 60000);

        QCoro::Task<SubprocessResult> running = runSubprocess(shell(u"exit 3"_s));
        handedOver.release();
        QTRY_VERIFY_WITH_TIMEOUT(held.load() > 1, 60000);
        QCOMPARE(held.load(), 2);
        QCOMPARE(test::await(std::move(running)).exitCode, 3);
    }

    // A start whose receiver went before it was answered leaves no tool running and none unreaped.
    void aToolNobodyWaitsForAnyMoreIsKilledAndReaped()
    {
        auto *context = new QObject;
        std::atomic<pid_t> pid{0};
        bool answered = false;
        spawn::Request sleeper;
        sleeper.executablePath = u"/bin/sleep"_s;
        sleeper.arguments = {u"900"_s};
        spawn::startGroupLeaderLater(
            sleeper, context, [&answered](spawn::Result) { answered = true; },
            [&pid](spawn::Result result) { pid = result.pid; });
        delete context;
        QTRY_VERIFY_WITH_TIMEOUT(pid.load() > 0, 60000);
        const QString entry = u"/proc/%1"_s.arg(pid.load());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(entry), 60000);
        QVERIFY(!answered);
    }

    void discardedOutputIsStillDrained()
    {
        SubprocessRequest request = shell(u"head -c 1048576 /dev/zero; echo done >&2"_s);
        request.stdoutMode = SubprocessStdoutMode::discard;
        const SubprocessResult result = test::await(runSubprocess(request));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdout, QString());
        QCOMPARE(result.stderrTail, u"done"_s);
    }

    void binaryOutputKeepsEveryByte()
    {
        // Bytes that are no UTF-8, a NUL and trailing white space, as in a PNG on a pipe.
        SubprocessRequest request = shell(u"printf '\\211PNG\\r\\n\\032\\n\\000\\377 \\n'"_s);
        request.stdoutMode = SubprocessStdoutMode::collectBytes;
        const SubprocessResult result = test::await(runSubprocess(request));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutBytes, QByteArray("\x89PNG\r\n\x1a\n\x00\xff \n", 12));
        QCOMPARE(result.stdout, QString());
    }

    // Output read while the tool still runs: the first line arrives before the tool goes on, so a
    // consumer can stop it midway.
    void streamedOutputArrivesWhileTheToolRuns()
    {
        const test::TempDir dir;
        const QString gate = dir.filePath(u"go"_s);
        SubprocessRequest request =
            shell(u"printf 'first\\n'; echo note >&2; "
                  "while [ ! -e '%1' ]; do sleep 0.05; done; printf 'second'"_s.arg(gate));
        QByteArray out;
        QByteArray err;
        request.onStdout = [&](const char *data, qsizetype size) {
            out.append(data, size);
            if (out == "first\n")
                QVERIFY(test::writeFile(gate, "1"));
        };
        request.onStderr = [&](const char *data, qsizetype size) { err.append(data, size); };
        const SubprocessResult result = test::await(runSubprocess(request));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(out, QByteArray("first\nsecond"));
        QCOMPARE(result.stdout, QString());
        QCOMPARE(err, QByteArray("note\n"));
        QCOMPARE(result.stderrTail, u"note"_s);
    }
};

LUMVARDE_TEST(SubprocessTest)
#include "SubprocessTest.moc"
