#include "TestMain.h"

#include "support/FreedMemory.h"

#include <QTest>

#include <atomic>
#include <cstdlib>

#include <malloc.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace std::chrono_literals;

class FreedMemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A block as large as a long cut's text is mapped each time and handed back when freed, also
    // after one of its size was freed before.
    void aLargeBlockGoesBackWhenFreed()
    {
        keepLargeBlocksMapped();
        constexpr std::size_t kBytes = 4 * 1024 * 1024;
        for (int round = 0; round < 3; ++round) {
            const std::size_t before = ::mallinfo2().hblkhd;
            void *block = std::malloc(kBytes);
            QVERIFY(block);
            QVERIFY2(::mallinfo2().hblkhd >= before + kBytes, "the block came out of a heap");
            std::free(block);
            QCOMPARE(::mallinfo2().hblkhd, before);
        }
    }

    // Many requests in a row run the action once, after them; a later request runs it again.
    void aBurstOfRequestsRunsTheActionOnce()
    {
        std::atomic<int> ran = 0;
        std::atomic<bool> burstOver = false;
        std::atomic<bool> ranInsideTheBurst = false;
        QuietAction action(1s, [&] {
            if (!burstOver)
                ranInsideTheBurst = true;
            ++ran;
        });
        for (int i = 0; i < 200; ++i)
            action.request();
        burstOver = true;
        QTRY_COMPARE_WITH_TIMEOUT(action.runs(), std::uint64_t(1), 20000);
        QVERIFY(!ranInsideTheBurst);
        action.request();
        QTRY_COMPARE_WITH_TIMEOUT(action.runs(), std::uint64_t(2), 20000);
        QCOMPARE(ran.load(), 2);
    }
};

LUMVARDE_TEST(FreedMemoryTest)
#include "FreedMemoryTest.moc"
