#include "TestMain.h"

#include "app/MediaBackendWarmUp.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

using lumvarde::app::MediaBackendWarmUp;

class MediaBackendWarmUpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The launch goes on while the media library starts on a thread of its own, and the end of the
    // warm-up's owner waits for it.
    void startsOffTheCallingThreadAndIsWaitedFor()
    {
        QSemaphore mayFinish;
        std::atomic<bool> onCallingThread = true;
        std::atomic<bool> finished = false;
        const auto caller = std::this_thread::get_id();
        {
            const MediaBackendWarmUp warmUp([&] {
                onCallingThread = std::this_thread::get_id() == caller;
                mayFinish.acquire();
                finished = true;
            });
            // The constructor returned while the start was still held back.
            QVERIFY(!finished);
            mayFinish.release();
        }
        QVERIFY(finished);
        QVERIFY(!onCallingThread);
    }
};

LUMVARDE_TEST(MediaBackendWarmUpTest)
#include "MediaBackendWarmUpTest.moc"
