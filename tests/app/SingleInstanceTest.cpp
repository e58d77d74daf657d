/*
 * Checks that a program runs once per user: one SingleInstance listens on a local socket and a
 * later one hands it its arguments. The listener lives on the test's thread, whose event loop has
 * to turn for it to answer, while the hand-over blocks on a pool thread and its result comes back
 * through a future. The tests then read signal spies on the listener to see what arrived. A fresh
 * socket name keeps most tests apart; the deep-folder test instead moves the runtime folder
 * through the environment and puts it back.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using lumvarde::app::SingleInstance;

namespace {

// A later launch runs in its own process; here its blocking hand-over runs on another thread so
// that the listening instance can answer on this one.
QFuture<bool> handOverFromAnotherLaunch(const QString &socketName, const QStringList &arguments,
                                        uid_t user = ::geteuid(), const QString &directory = {})
{
    // Captures are copies, because the caller's references may be gone by the time the pool thread
    // runs. The launch is also built in there, so that its blocking call happens on the thread
    // that made it.
    return QtConcurrent::run([socketName, arguments, user, directory] {
        SingleInstance launch(socketName, user);
        return launch.tryHandOver(arguments, directory);
    });
}

// True only if the hand-over ended in time and succeeded. A refusal and a wait that ran out both
// give false.
bool waitFor(const QFuture<bool> &future)
{
    QFutureWatcher<bool> watcher;
    // The spy is connected before setFuture, so a future that ends early cannot slip its signal
    // past it.
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    if (!future.isFinished() && !lumvarde::test::awaitSignal(finished))
        return false;
    // result() would block this thread on an unfinished future, and with it the listener that has
    // to answer, so isFinished() is asked first.
    return future.isFinished() && future.result();
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    int m_counter = 0;
    // Counts up before use, so the first name is "test-1.instance". Qt Test runs all slots on one
    // object, so the number carries on from test to test and no name comes twice.
    [[nodiscard]] QString uniqueName() { return u"test-%1.instance"_s.arg(++m_counter); }

private Q_SLOTS:
    void laterLaunchHandsItsArgumentsOver()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        // A spy records only what is emitted after it is made, so both stand before the launch
        // starts.
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);

        // A URL with a query, a path with a space and a non-ASCII letter, and a bare relative
        // name: all three must arrive unchanged and in order.
        const QStringList arguments{u"lumvarde://cut?path=/t/x.mov"_s, u"/t/ä b.mov"_s, u"clip.mp4"_s};
        QVERIFY(waitFor(handOverFromAnotherLaunch(name, arguments, ::geteuid(), u"/home/ö/videos"_s)));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), arguments);
        // With the folder the launch was started in, against which its relative paths are read.
        QCOMPARE(received.first().at(1).toString(), u"/home/ö/videos"_s);

        // A bare launch only asks for the window.
        QVERIFY(waitFor(handOverFromAnotherLaunch(name, {})));
        // The spies keep their earlier entries: the second launch adds an activation, 1 to 2, but
        // no arguments, so received stays at 1.
        QCOMPARE(activated.size(), 2);
        QCOMPARE(received.size(), 1);
    }

    void socketIsPrivateToTheUser()
    {
        SingleInstance running(uniqueName());
        QVERIFY(running.listen());
        const QString path = running.socketPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        // The word struct is needed, as the function stat hides the type of the same name.
        struct stat folder
        {
        };
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits as well, so the mode must be
        // exactly 0700.
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));
        QCOMPARE(folder.st_uid, ::geteuid());
        struct stat socket
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &socket), 0);
        QVERIFY(S_ISSOCK(socket.st_mode));
        // Only the bits of group and others count here: 0600 and 0700 both pass, 0660 leaves 0060
        // and fails.
        QCOMPARE(socket.st_mode & 0077, mode_t(0));
    }

    void peersOfAnotherUserAreRefused()
    {
        const QString name = uniqueName();
        // The listening side believes it belongs to another user, so this process is a stranger.
        SingleInstance running(name, ::geteuid() + 1);
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QVERIFY(!waitFor(handOverFromAnotherLaunch(name, {u"file:///t/x.mov"_s})));
        QCOMPARE(activated.size(), 0);

        // And a launch does not hand its arguments to an instance of another user.
        const QString otherName = uniqueName();
        // The roles are swapped: this listener has the real user id, and the launch is told to
        // expect one higher, so the launch is the side that must decline.
        SingleInstance other(otherName);
        QVERIFY(other.listen());
        QSignalSpy otherActivated(&other, &SingleInstance::activationRequested);
        QVERIFY(!waitFor(handOverFromAnotherLaunch(otherName, {}, ::geteuid() + 1)));
        QCOMPARE(otherActivated.size(), 0);
    }

    void malformedMessagesAreDropped_data()
    {
        // Each row is sent on a connection of its own. The newline stands outside the raw string,
        // where \n would stay a backslash and a letter.
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not JSON") << QByteArray("hello\n");
        QTest::newRow("not a list of strings") << QByteArray(R"({"arguments":[1]})"
                                                             "\n");
        QTest::newRow("extra key") << QByteArray(R"({"arguments":[],"cwd":"/"})"
                                                 "\n");
        QTest::newRow("relative launch folder") << QByteArray(R"({"arguments":["x.mov"],"directory":"t"})"
                                                              "\n");
        QTest::newRow("launch folder not a string") << QByteArray(R"({"arguments":[],"directory":1})"
                                                                  "\n");
        // Two whole lines in one write. The test expects 0 activations, not 1, so the first line
        // may not take effect when a second follows it.
        QTest::newRow("two messages") << QByteArray(R"({"arguments":[]})"
                                                    "\n"
                                                    R"({"arguments":[]})"
                                                    "\n");
        // Ten bytes over the limit and without a newline, so it must be dropped although no line
        // is ever completed.
        QTest::newRow("oversized") << QByteArray(SingleInstance::kMaxMessageBytes + 10, 'x');
    }

    void malformedMessagesAreDropped()
    {
        QFETCH(QByteArray, message);
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);

        // A plain socket is used in place of tryHandOver, so that the test decides the exact bytes
        // sent.
        QLocalSocket socket;
        QSignalSpy disconnected(&socket, &QLocalSocket::disconnected);
        socket.connectToServer(running.socketPath());
        QTRY_COMPARE(socket.state(), QLocalSocket::ConnectedState);
        socket.write(message);
        // The listener must close the connection. The state is looked at first, since a socket
        // that is already closed emits no further disconnected signal to wait for.
        QVERIFY(socket.state() == QLocalSocket::UnconnectedState ||
                lumvarde::test::awaitSignal(disconnected));
        QCOMPARE(socket.readAll(), QByteArray());
        QCOMPARE(activated.size(), 0);
    }

    void noInstanceMeansNoHandOver()
    {
        // Nobody on this thread has to answer, so the call needs no second thread.
        SingleInstance launch(uniqueName());
        QVERIFY(!launch.tryHandOver({u"file:///t/x.mov"_s}));
    }

    void aSecondListenerStaysOut()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.listen());
        SingleInstance second(name);
        QVERIFY(!second.listen());
        // The failed attempt must not have taken the socket away from the first listener.
        QVERIFY(first.isListening());
    }

    // A runtime folder too deep for a socket address still makes one running instance that later
    // launches hand over to; another one never starts listening beside it.
    void aDeepRuntimeFolderStillMakesOneRunningInstance()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QString runtime = base.path();
        // Each round adds up to 22 characters, the last one at most one too many. From 20
        // characters, five whole pieces give 130, then 21 characters give 151, and truncate cuts
        // that to 150.
        while (runtime.size() < 150)
            runtime += u"/deeper-runtime-folder"_s.left(150 - runtime.size() + 1);
        runtime.truncate(150);
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(runtime.size(), 150);
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // A failing QVERIFY returns from the test at once, so the old value is put back by a guard
        // and not by a last line.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", before); });

        const QString name = SingleInstance::defaultSocketName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        QVERIFY(running.socketPath().startsWith(runtime));
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);

        SingleInstance second(name);
        QVERIFY(!second.listen());
        // A failed listen alone could have other causes; this tells that another instance is the
        // reason.
        QVERIFY(second.isHeldElsewhere());
        QVERIFY(waitFor(handOverFromAnotherLaunch(name, {u"clip.mp4"_s}, ::geteuid(), u"/t"_s)));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), QStringList{u"clip.mp4"_s});
    }

    void socketLeftByAVanishedInstanceIsReplaced()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        // The instance is built first only to learn its path. It does not listen yet, so the stale
        // file can be put exactly where listen() will want its socket.
        const QByteArray path = QFile::encodeName(running.socketPath());
        // Bind a socket and close it without removing its file, as a killed instance leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy leaves out the last byte, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(QString::fromUtf8(path)));

        // A plain bind on an existing file fails with "address in use", so listen() has to get the
        // dead socket out of the way first.
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QVERIFY(waitFor(handOverFromAnotherLaunch(name, {})));
        QCOMPARE(activated.size(), 1);
    }
};

LUMVARDE_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
