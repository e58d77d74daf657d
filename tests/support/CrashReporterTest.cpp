/*
 * Checks what a crashing process leaves behind. A crash would take the test down too, so each case
 * runs a helper program in a child process, with a mode argument that picks how it dies and a
 * temporary folder as its home. The test then looks at how the child ended and at the files under
 * its state folder. Fatal signals are appended to signal-crash.log, while an uncaught exception
 * also gets a dated crash log of its own.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace lumvarde;

namespace {

// The leading newline is part of the record. Together with the newline that ends the record before
// it, it gives the empty line between two crashes.
const QByteArray kSignalHeader = "\n=== Lumvarde fatal signal ===\nsignal: ";

struct Death
{
    bool bySignal = false;
    int code = -1; // the signal when bySignal, else the exit code
    QString standardError;
};

// Runs the helper with its own HOME and XDG_STATE_HOME, so its logs land in `home`.
Death runChild(const QString &mode, const QString &home, const QString &stateHome)
{
    // Starts from the test's own environment and replaces three entries, so the child keeps the
    // rest, such as its library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_STATE_HOME"_s, stateHome);
    // Turns on the lumvarde logging categories, so the reporter's install message is printed and
    // can be counted in the child's error output.
    environment.insert(u"QT_LOGGING_RULES"_s, u"lumvarde.*=true"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QStringLiteral(SUPPORT_CHILD), {mode});
    // Gives a hanging child a minute, then kills it and waits for it to be gone. The default Death
    // returned here has bySignal false and code -1, which matches no expected ending, so the
    // calling test fails.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    // Qt reports the terminating signal as the exit code of a crashed child.
    return {child.exitStatus() == QProcess::CrashExit, child.exitCode(),
            QString::fromLocal8Bit(child.readAllStandardError())};
}

int permissionsOf(const QString &path)
{
    struct stat st
    {
    };
    // lstat looks at the entry itself, so a symbolic link would not pass for the file it points
    // to. A missing path gives -1, which equals no mode.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Keeps the permission bits together with the setuid, setgid and sticky bits, and drops the
    // file type.
    return int(st.st_mode & 07777);
}

QStringList crashLogs(const QString &logs)
{
    // The pattern has to match the whole name, so signal-crash.log is not among the results.
    return QDir(logs).entryList({u"crash-*.log"_s}, QDir::Files);
}

} // namespace

class CrashReporterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fatalSignalIsRecordedAndStillKills_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("raised") << u"segv"_s;
        QTest::newRow("null write") << u"null-write"_s;
        // Only an alternate stack leaves room to run the handler here.
        QTest::newRow("stack overflow") << u"stack-overflow"_s;
        QTest::newRow("stack overflow on a worker thread") << u"stack-overflow-worker"_s;
        QTest::newRow("stack overflow in a serial worker's job") << u"stack-overflow-serial-worker"_s;
    }

    void fatalSignalIsRecordedAndStillKills()
    {
        QFETCH(QString, mode);
        test::TempDir home;
        const Death death = runChild(mode, home.path(), home.filePath(u"state"_s));
        // The handler must not swallow the signal: after writing its record the process still has
        // to die of it, so that the parent sees a crash and not a normal exit.
        QVERIFY(death.bySignal);
        QCOMPARE(death.code, SIGSEGV);

        const QString logs = home.filePath(u"state/Lumvarde/Logs"_s);
        const QString log = logs + u"/signal-crash.log"_s;
        const QByteArray text = test::readFile(log);
        // 11 is SIGSEGV's number on Linux. The file has to begin with the record itself, so
        // nothing may be written ahead of it.
        QVERIFY2(text.startsWith(kSignalHeader + "11\n"), text.left(200).constData());
        // At least one frame of the call stack follows the signal number.
        QVERIFY(text.size() > kSignalHeader.size() + 4);
        QVERIFY(text.endsWith('\n'));
        // Both modes are compared exactly: the folder and the log are open to their owner and to
        // nobody else.
        QCOMPARE(permissionsOf(logs), 0700);
        QCOMPARE(permissionsOf(log), 0600);
    }

    void secondCrashAppendsAfterAnEmptyLine()
    {
        test::TempDir home;
        const QString state = home.filePath(u"state"_s);
        QCOMPARE(runChild(u"segv"_s, home.path(), state).code, SIGSEGV);
        const QByteArray first = test::readFile(state + u"/Lumvarde/Logs/signal-crash.log"_s);
        QCOMPARE(runChild(u"segv"_s, home.path(), state).code, SIGSEGV);
        const QByteArray both = test::readFile(state + u"/Lumvarde/Logs/signal-crash.log"_s);

        // The first record has to survive byte for byte at the start of the file, so the second
        // crash must append and not truncate.
        QVERIFY(both.startsWith(first));
        const QByteArray second = both.mid(first.size());
        QVERIFY(second.startsWith(kSignalHeader + "11\n"));
        QVERIFY(both.contains("\n\n=== Lumvarde fatal signal ==="));
    }

    void installingTwiceInstallsOnce()
    {
        test::TempDir home;
        const Death death = runChild(u"segv-installed-twice"_s, home.path(), home.filePath(u"state"_s));
        QCOMPARE(death.code, SIGSEGV);
        // The message shows the folder with a tilde because the child's HOME is the temporary
        // folder. The second install must not log it again.
        QCOMPARE(death.standardError.count(u"CrashReporter installed (logs: ~/state/Lumvarde/Logs)"_s), 1);
        const QByteArray text = test::readFile(home.filePath(u"state/Lumvarde/Logs/signal-crash.log"_s));
        // Handlers set up twice could also write two records for one crash, so the records are
        // counted too.
        QCOMPARE(text.count("=== Lumvarde fatal signal ==="), 1);
    }

    void uncaughtExceptionWritesItsOwnLog_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("with a reason") << u"throw-runtime"_s << u"std::runtime_error"_s << u"disk on fire"_s;
        QTest::newRow("empty reason")
            << u"throw-silent"_s << u"(anonymous namespace)::SilentError"_s << u"<none>"_s;
        QTest::newRow("not an exception class") << u"throw-int"_s << u"int"_s << u"<none>"_s;
    }

    void uncaughtExceptionWritesItsOwnLog()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        test::TempDir home;
        const Death death = runChild(mode, home.path(), home.filePath(u"state"_s));
        // The process still ends as an uncaught exception does: by abort.
        QVERIFY(death.bySignal);
        QCOMPARE(death.code, SIGABRT);

        const QString logs = home.filePath(u"state/Lumvarde/Logs"_s);
        const QStringList files = crashLogs(logs);
        QCOMPARE(files.size(), 1);
        // Group 1 catches the time stamp in the file name, which is compared with the time stamp
        // line inside the log further down.
        const auto fileName =
            QRegularExpression(u"^crash-(\\d{4}-\\d\\d-\\d\\dT\\d{6}Z)\\.log$"_s).match(files[0]);
        QVERIFY2(fileName.hasMatch(), qPrintable(files[0]));
        const QString path = logs + u'/' + files[0];
        QCOMPARE(permissionsOf(path), 0600);

        const QStringList lines = QString::fromUtf8(test::readFile(path)).split(u'\n');
        // A failed QVERIFY leaves the test function, so the indexed reads up to lines[6] stay
        // within the list.
        QVERIFY(lines.size() > 7);
        QCOMPARE(lines[0], u"=== Lumvarde uncaught NSException ==="_s);
        QCOMPARE(lines[1], u"timestamp: "_s + fileName.captured(1));
        QVERIFY2(QRegularExpression(u"^app: \\S+ \\(\\S+\\)$"_s).match(lines[2]).hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], u"name: "_s + name);
        QCOMPARE(lines[4], u"reason: "_s + reason);
        QCOMPARE(lines[5], u"callStackSymbols:"_s);
        // The first line after the heading has to hold a stack frame.
        QVERIFY(!lines[6].isEmpty());
        QCOMPARE(lines.filter(QRegularExpression(u"^userInfo: "_s)).size(), 0);

        // The abort that follows is a fatal signal of its own.
        QVERIFY(test::readFile(logs + u"/signal-crash.log"_s).startsWith(kSignalHeader + "6\n"));
    }

    void signalLogPathTooLongIsLeftOutNotCut()
    {
        test::TempDir home;
        QString state = home.filePath(u"state"_s);
        // Adds five folder names of 200 characters, 1005 characters with their slashes. Each name
        // is still short enough for the file system, so the folder can be created and the length
        // of the whole path is what is tested.
        for (int i = 0; i < 5; ++i)
            state += u'/' + QString(200, QChar(u'a' + i));
        QVERIFY(QDir().mkpath(state));
        const Death death = runChild(u"segv"_s, home.path(), state);
        // Without a usable log path the signal still ends the process as usual.
        QCOMPARE(death.code, SIGSEGV);
        // Searches all of the home folder, hidden files included, because a path cut short would
        // put the log in some parent folder under an unexpected name. Finding a single file fails
        // the test and names it.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }
};

LUMVARDE_TEST(CrashReporterTest)
#include "CrashReporterTest.moc"
