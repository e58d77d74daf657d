#include "TestMain.h"

#include "support/SerialWorker.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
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
};

LUMVARDE_TEST(SerialWorkerTest)
#include "SerialWorkerTest.moc"
