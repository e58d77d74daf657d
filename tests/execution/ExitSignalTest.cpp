/*
 * Checks how ExitSignal turns several reports about a child process into one outcome. An exit
 * counts once the output streams have closed, or their drain grace has run out, and stdin is
 * allowed; a refusal or a cancelled waiter decides without an exit. The first outcome stands, and
 * later reports leave it unchanged.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/ExitSignal.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using Kind = ExitSignal::Outcome::Kind;

namespace {

// A type private to this test, so catching it shows that the exception given to `refused` comes
// back out with its code.
struct Refusal
{
    int code;
};

} // namespace

class ExitSignalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitWaitsForTheOutputToEnd()
    {
        // Two streams to close, a 10 s drain grace and no stdin check: after one close and the
        // exit, one stream is still open, so there is no value yet.
        ExitSignal signal(2, 10, false);
        signal.closeOutputStream();
        signal.signalExited();
        QVERIFY(!signal.value());
        signal.closeOutputStream();
        QCOMPARE(test::await(signal.wait()).kind, Kind::exited);

        // Streams that ended first: the exit counts at once.
        ExitSignal early(2, 10, false);
        early.closeOutputStream();
        early.closeOutputStream();
        QVERIFY(!early.value());
        early.signalExited();
        QCOMPARE(early.value()->kind, Kind::exited);
    }

    void drainGraceEndsTheWaitForAHeldPipe()
    {
        // Neither stream closes in time, so the exit counts after the 0.2 s grace; the check for
        // 150 ms leaves room for timers that fire early.
        ExitSignal signal(2, 0.2, false);
        QElapsedTimer clock;
        clock.start();
        signal.signalExited();
        QCOMPARE(test::await(signal.wait()).kind, Kind::exited);
        QVERIFY(clock.elapsed() >= 150);
        // A late outcome or stream end changes nothing.
        signal.closeOutputStream();
        signal.deliver(ExitSignal::Outcome::timedOut());
        QCOMPARE(test::await(signal.wait()).kind, Kind::exited);
    }

    void stdinCheckHoldsTheExit()
    {
        ExitSignal signal(0, 10, true);
        signal.signalExited();
        QVERIFY(!signal.value());
        signal.allowStdin();
        QCOMPARE(signal.value()->kind, Kind::exited);

        ExitSignal refused(0, 10, true);
        refused.deliver(ExitSignal::Outcome::refused(std::make_exception_ptr(Refusal{7})));
        const ExitSignal::Outcome outcome = test::await(refused.wait());
        QCOMPARE(outcome.kind, Kind::refused);
        try {
            std::rethrow_exception(outcome.refusal);
        } catch (const Refusal &refusal) {
            QCOMPARE(refusal.code, 7);
        }
    }

    void cancellingTheWaiterDecidesCancelled()
    {
        ExitSignal signal(2, 10, false);
        CancellationToken token;
        QTimer::singleShot(20, [token] { token.cancel(); });
        QCOMPARE(test::await(signal.wait(token)).kind, Kind::cancelled);
        // Decided for good: a later exit is not seen.
        signal.closeOutputStream();
        signal.closeOutputStream();
        signal.signalExited();
        QCOMPARE(signal.value()->kind, Kind::cancelled);
    }
};

LUMVARDE_TEST(ExitSignalTest)
#include "ExitSignalTest.moc"
