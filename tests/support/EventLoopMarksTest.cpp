#include "TestMain.h"

#include "support/EventLoopMarks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <functional>

using namespace lumvarde::support;
using namespace lumvarde::support::eventloopmarks;
using namespace Qt::StringLiterals;

namespace {

// Runs `steps` pieces of work one after another through this thread's event loop, each holding the
// thread `pieceMs`, each queued by the one before, and returns once the last is done.
void runChained(int steps, int pieceMs)
{
    QEventLoop loop;
    std::function<void(int)> step = [&](int left) {
        QThread::msleep(pieceMs);
        if (left > 1)
            QTimer::singleShot(0, &loop, [&step, left] { step(left - 1); });
        else
            loop.quit();
    };
    QTimer::singleShot(0, &loop, [&step, steps] { step(steps); });
    loop.exec();
}

} // namespace

class EventLoopMarksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(install(m_dir.filePath(u"marks"_s)));
    }

    // The GUI thread held up without computing (as while it waits for the render thread) is away
    // from its loop for the whole wait: its wall time counts, beside a CPU time of almost nothing.
    // The stretch is in the file the benchmarks read.
    void aWaitAwayFromTheLoopCountsItsWallTime()
    {
        const std::int64_t since = nowNs();
        runChained(1, 150);
        const Longest away = longest(Kind::Away, since, nowNs());
        QVERIFY2(away.wallMs >= 150, qPrintable(QString::number(away.wallMs)));
        QVERIFY2(away.cpuMs < away.wallMs / 2, qPrintable(QString::number(away.cpuMs)));
        // A stretch is written once the loop looks for events again.
        QCoreApplication::processEvents();

        QFile file(m_dir.filePath(u"marks"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() >= 128);
        QCOMPARE(bytes.left(8), QByteArray("LVLOOPS\0", 8));
        std::uint64_t written = 0;
        std::memcpy(&written, bytes.constData() + 16, sizeof written);
        bool found = false;
        for (std::uint64_t at = 0; at < written && at < kCapacity; ++at) {
            std::int64_t entry[4] = {};
            std::memcpy(entry, bytes.constData() + 128 + at * 32, sizeof entry);
            found = found || (entry[0] == 0 && entry[1] >= since && entry[2] - entry[1] >= 150'000'000);
        }
        QVERIFY2(found, "no stretch of the wait in the file");
    }

    // Work queued piece by piece through the loop lets it answer between the pieces, but never
    // lets it sleep: each piece is a short stretch away from the loop, all together one stretch
    // without rest.
    void workChainedThroughTheLoopIsOneStretchWithoutRest()
    {
        const std::int64_t since = nowNs();
        runChained(8, 20);
        const std::int64_t until = nowNs();
        const Longest away = longest(Kind::Away, since, until);
        const Longest withoutRest = longest(Kind::WithoutRest, since, until);
        QVERIFY2(withoutRest.wallMs >= 8 * 20, qPrintable(QString::number(withoutRest.wallMs)));
        QVERIFY2(away.wallMs >= 20, qPrintable(QString::number(away.wallMs)));
        QVERIFY2(away.wallMs < withoutRest.wallMs,
                 qPrintable(u"%1 %2"_s.arg(away.wallMs).arg(withoutRest.wallMs)));
    }

private:
    QTemporaryDir m_dir;
};

LUMVARDE_TEST(EventLoopMarksTest)
#include "EventLoopMarksTest.moc"
