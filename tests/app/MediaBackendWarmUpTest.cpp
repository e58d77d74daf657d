#include "TestMain.h"

#include "app/MediaBackendWarmUp.h"

#include <QFile>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

using lumvarde::app::MediaBackendWarmUp;
using namespace Qt::StringLiterals;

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

    // The libraries a recording's preview opens are loaded by the warm-up, not by the first
    // review that shows one: the movie's container and its decoders.
    void loadsTheContainerAndDecodersOfARecording()
    {
        MediaBackendWarmUp::startGStreamer();
        QFile maps(u"/proc/self/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *plugin : {"/libgstisomp4.so", "/libgstlibav.so"})
            QVERIFY2(mapped.contains(plugin), plugin);
    }
};

LUMVARDE_TEST(MediaBackendWarmUpTest)
#include "MediaBackendWarmUpTest.moc"
