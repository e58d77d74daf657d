/*
 * Checks how the owner of a listening loopback port is told from the kernel's socket tables. The
 * table cases feed ownerIn with made-up text in the form of /proc/net/tcp and tcp6, so accounts
 * and addresses can be chosen freely. Two further tests ask owner() about real sockets: one opened
 * by this process, and one held by a second account, which runs only where such a listener can be
 * made.
 */
#include "TestMain.h"

#include "support/LoopbackListener.h"

#include "ForeignListener.h"

#include <QTcpServer>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using loopbacklistener::Owner;

Q_DECLARE_METATYPE(loopbacklistener::Owner)

namespace {

const QByteArray tcpHead =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const QByteArray tcp6Head =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One line of /proc/net/tcp or tcp6 for a socket at `address`:`port` (hex, as the kernel prints it).
QByteArray line(const char *address, const char *port, const char *state, int uid)
{
    return QByteArray("   0: ") + address + ':' + port + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000 " + QByteArray::number(uid) + "        0 61983 1\n";
}

// Any two different user ids would do; ownerIn is given self as the asking user's.
constexpr int self = 1000;
constexpr int other = 1001;

} // namespace

class LoopbackListenerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownerFromTheTables_data()
    {
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<Owner>("expected");
        // 04D2 is port 1234; 0100007F is 127.0.0.1 as a little-endian machine prints it.
        QTest::newRow("ours on 127.0.0.1")
            << tcpHead + line("0100007F", "04D2", "0A", self) << tcp6Head << Owner::thisUser;
        QTest::newRow("another account on 127.0.0.1")
            << tcpHead + line("0100007F", "04D2", "0A", other) << tcp6Head << Owner::anotherUser;
        QTest::newRow("another account on every address")
            << tcpHead + line("00000000", "04D2", "0A", other) << tcp6Head << Owner::anotherUser;
        // An IPv6 address is printed as four 32-bit words, each in the machine's byte order, so
        // the final 00 00 00 01 of ::1 reads 01000000.
        QTest::newRow("another account on ::1")
            << tcpHead << tcp6Head + line("00000000000000000000000001000000", "04D2", "0A", other)
            << Owner::anotherUser;
        // One foreign listener is enough: it outweighs ours on the same port.
        QTest::newRow("another account on :: beside ours on 127.0.0.1")
            << tcpHead + line("0100007F", "04D2", "0A", self)
            << tcp6Head + line("00000000000000000000000000000000", "04D2", "0A", other) << Owner::anotherUser;
        QTest::newRow("another account on ::ffff:127.0.0.1")
            << tcpHead << tcp6Head + line("0000000000000000FFFF00000100007F", "04D2", "0A", other)
            << Owner::anotherUser;
        QTest::newRow("another account on another address is not reached")
            << tcpHead + line("0501A8C0", "04D2", "0A", other) + line("0100007F", "04D2", "0A", self)
            << tcp6Head << Owner::thisUser;
        QTest::newRow("another port")
            << tcpHead + line("0100007F", "04D3", "0A", other) << tcp6Head << Owner::nobody;
        // State 0A is a listening socket, 01 an established connection.
        QTest::newRow("a connection, not a listener")
            << tcpHead + line("0100007F", "04D2", "01", other) << tcp6Head << Owner::nobody;
        QTest::newRow("nothing listens") << tcpHead << tcp6Head << Owner::nobody;
        // The first bad line breaks off before its uid and the second has an address of two
        // digits. Neither may count as another account or stop the reading, since our own line
        // comes after them.
        QTest::newRow("unreadable lines are skipped")
            << tcpHead + "   0: 0100007F:04D2 garbage\n   1: 01:04D2 00000000:0000 0A x x x 1001\n" +
                   line("0100007F", "04D2", "0A", self)
            << QByteArray() << Owner::thisUser;
    }
    void ownerFromTheTables()
    {
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            QSKIP("The fixture prints addresses as a little-endian machine does");
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(Owner, expected);
        QCOMPARE(loopbacklistener::ownerIn({tcp, tcp6}, 1234, self), expected);
    }

    void aListenerOfThisProcessIsThisUsers()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QCOMPARE(loopbacklistener::owner(server.serverPort()), Owner::thisUser);
        // The port is noted before close(), after which serverPort() returns 0.
        const quint16 port = server.serverPort();
        server.close();
        QCOMPARE(loopbacklistener::owner(port), Owner::nobody);
    }

    // The account that serves a port is seen for what it is: only root can listen as another one.
    void aListenerOfAnotherAccountIsSeen()
    {
        if (!test::ForeignListener::possible())
            QSKIP("Listening as a second account needs root");
        const test::ForeignListener foreign;
        QVERIFY(foreign.port() != 0);
        QCOMPARE(loopbacklistener::owner(foreign.port()), Owner::anotherUser);
    }
};

LUMVARDE_TEST(LoopbackListenerTest)
#include "LoopbackListenerTest.moc"
