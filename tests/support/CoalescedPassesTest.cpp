#include "TestMain.h"

#include "support/CoalescedPasses.h"

#include <QList>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;

class CoalescedPassesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each entry of `asks` is how many times the work is asked for again during one pass; the
    // passes run as long as asks come in, however many came during one.
    void asksDuringAPassFoldIntoOneMorePass_data()
    {
        QTest::addColumn<QList<int>>("asks");
        QTest::addColumn<int>("passes");
        QTest::newRow("no ask") << QList<int>{0} << 1;
        QTest::newRow("one ask") << QList<int>{1, 0} << 2;
        QTest::newRow("a burst") << QList<int>{5, 0} << 2;
        QTest::newRow("asks during the second pass too") << QList<int>{2, 3, 0} << 3;
    }

    void asksDuringAPassFoldIntoOneMorePass()
    {
        QFETCH(QList<int>, asks);
        QFETCH(int, passes);
        CoalescedPasses work;
        QVERIFY(work.enter());
        int ran = 0;
        do {
            for (int i = 0; i < asks.value(ran); ++i)
                QVERIFY(!work.enter());
            ++ran;
        } while (work.again());
        work.leave();
        QCOMPARE(ran, passes);
        QVERIFY(!work.running());
    }

    void anAskLeftWhenThePassesStopIsDropped()
    {
        CoalescedPasses work;
        QVERIFY(work.enter());
        QVERIFY(!work.enter());
        // The passes stop for a reason of their own (a watcher that stopped watching) with an
        // ask still pending: the next start runs its pass once, not twice.
        work.leave();
        QVERIFY(work.enter());
        QVERIFY(!work.again());
    }
};

LUMVARDE_TEST(CoalescedPassesTest)
#include "CoalescedPassesTest.moc"
