#include "TestMain.h"

#include "support/ProgramWorker.h"
#include "support/SerialWorker.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

namespace {

// The pages this process holds in memory, in MB.
double residentMB()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

class SerialWorkerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A job that filled its thread's heap with small blocks and freed them leaves the process no
    // larger once the worker has gone idle, though a block it kept pins the top of that heap.
    void anIdleWorkerHandsFreedMemoryBack()
    {
        constexpr std::size_t kBlocks = 150'000;
        constexpr std::size_t kBlockBytes = 1024;
        SerialWorker worker(u"heap"_s);
        void *pin = nullptr;
        worker.run([] {}).waitForFinished();
        const double before = residentMB();
        worker
            .run([&pin] {
                std::vector<char *> blocks;
                blocks.reserve(kBlocks);
                for (std::size_t i = 0; i < kBlocks; ++i) {
                    auto *block = static_cast<char *>(std::malloc(kBlockBytes));
                    // Touched, so every page is resident.
                    for (std::size_t at = 0; at < kBlockBytes; at += 64)
                        block[at] = char(i);
                    blocks.push_back(block);
                }
                pin = std::malloc(kBlockBytes);
                for (char *block : blocks)
                    std::free(block);
            })
            .waitForFinished();
        // About 150 MB were touched; what stays is far less.
        QTRY_VERIFY_WITH_TIMEOUT(residentMB() - before < 40, 20000);
        std::free(pin);
    }

    // A worker of the program's life ends with the application: a job running then is waited for,
    // those waiting in line are dropped (reads, decodes) or run first (writes), and none runs
    // while the program's statics go.
    void aWorkerEndsWithTheApplication_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("allRun");
        QTest::newRow("waiting jobs dropped") << u"end-dropping-waiting-jobs"_s << false;
        QTest::newRow("waiting jobs run") << u"end-running-waiting-jobs"_s << true;
    }
    void aWorkerEndsWithTheApplication()
    {
        QFETCH(QString, mode);
        QFETCH(bool, allRun);
        QProcess child;
        child.start(QStringLiteral(SUPPORT_CHILD), {mode});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray said = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        QVERIFY2(said.startsWith("ran "), said.constData());
        const int run = said.mid(4).trimmed().toInt();
        // The first job and every one of the 200 in line, when they run.
        if (allRun)
            QCOMPARE(run, 201);
    }

    // Stopping drops the jobs in line, whose futures end cancelled, and waits for the running one.
    void stoppingDropsTheJobsInLine()
    {
        ProgramWorker worker(ProgramWorker::AtEnd::dropQueued);
        QSemaphore firstGoes;
        std::atomic<bool> firstBegan = false;
        std::atomic<bool> firstRan = false;
        std::atomic<bool> secondRan = false;
        QFuture<void> first = worker.run([&] {
            firstBegan = true;
            firstGoes.acquire();
            firstRan = true;
        });
        QFuture<int> second = worker.run([&] {
            secondRan = true;
            return 1;
        });
        QTRY_VERIFY_WITH_TIMEOUT(firstBegan, 60000);
        std::thread stopping([&] { worker.stop(); });
        const bool dropping = QTest::qWaitFor([&] { return worker.isDropping(); }, 60000);
        firstGoes.release();
        stopping.join();
        QVERIFY(dropping);
        QVERIFY(first.isFinished() && firstRan);
        QVERIFY(second.isFinished() && second.isCanceled());
        QVERIFY(!secondRan);
        // The worker takes jobs afterwards as before.
        QCOMPARE(worker.run([] { return 7; }).result(), 7);
    }
};

LUMVARDE_TEST(SerialWorkerTest)
#include "SerialWorkerTest.moc"
