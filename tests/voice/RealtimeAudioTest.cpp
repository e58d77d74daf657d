/*
 * Tests QtRealtimeAudioIO from both ends against the fake devices. Tones fed as captured sound
 * must arrive at the callback as 24 kHz mono PCM16, and PCM16 replies must reach the output as
 * float samples. The other tests cover the life cycle: failed starts, a second start,
 * interruption, and a stop while the input is still opening. The fake and the Received record are
 * held by shared_ptr, so a test can still inspect them after the streams are gone. One last test
 * uses the real sound server where a microphone exists.
 */
#include "FakeAudioDevices.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "voice/AudioConversion.h"
#include "voice/QtRealtimeAudioIO.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cstring>

using namespace lumvarde;
using namespace Qt::StringLiterals;
using namespace lumvarde::test;
using voice::AudioStreamFormat;
using voice::RealtimeAudioError;
using Kind = voice::RealtimeAudioError::Kind;

namespace {

// Filled on the capture thread and read by the test, hence the mutex. offGuiThread starts out true
// and stays so when no chunk arrives, so it means something only together with a check that bytes
// came in.
struct Received
{
    QMutex mutex;
    QByteArray bytes;
    int chunks = 0;
    bool offGuiThread = true;
};

voice::RealtimeAudioIO::ChunkSink recorder(std::shared_ptr<Received> r)
{
    // The init-capture takes the current thread when recorder() is called, not when a chunk
    // arrives, so recorder() must be called on the GUI thread for the comparison to work.
    return [r, gui = QThread::currentThread()](QByteArray pcm) {
        QMutexLocker lock(&r->mutex);
        r->bytes += pcm;
        ++r->chunks;
        if (QThread::currentThread() == gui)
            r->offGuiThread = false;
    };
}

// Turns the outcome of start into a value that can be compared. A start that succeeds gives
// nullopt, so a test expecting a kind also fails when nothing was thrown. Other exception types
// pass through.
std::optional<Kind> startError(voice::QtRealtimeAudioIO &io, voice::RealtimeAudioIO::ChunkSink sink)
{
    try {
        await(io.start(std::move(sink)));
    } catch (const RealtimeAudioError &e) {
        return e.kind();
    }
    return std::nullopt;
}

float floatAt(const QByteArray &bytes, int i)
{
    // Copied with memcpy because the byte buffer need not be aligned for float. The index counts
    // samples, so sample 1 begins at byte 4.
    float f;
    std::memcpy(&f, bytes.constData() + i * 4, 4);
    return f;
}

} // namespace

class RealtimeAudioTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captureConvertsToMono24k_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("chunk");
        // The expected count after conversion, not the input count: 100 ms at 24000 Hz is 2400
        // frames whatever the input rate.
        QTest::addColumn<int>("frames");
        QTest::newRow("48 kHz stereo") << 48000 << 2 << 4096 << 2400;
        // A stereo int16 frame has 4 bytes and 333 is not a multiple of 4, so chunks end in the
        // middle of a frame. The converter has to carry the rest over, or the channels and bytes
        // would shift.
        QTest::newRow("48 kHz stereo, odd chunks") << 48000 << 2 << 333 << 2400;
        QTest::newRow("24 kHz mono passes through") << 24000 << 1 << 4096 << 2400;
        // 44100 to 24000 is not a whole ratio, so output samples fall between input samples and
        // the resampling position must carry on across chunks.
        QTest::newRow("44.1 kHz mono") << 44100 << 1 << 1000 << 2400;
        QTest::newRow("16 kHz mono upsampled") << 16000 << 1 << 4096 << 2400;
    }
    void captureConvertsToMono24k()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, chunk);
        QFETCH(int, frames);
        auto devices = std::make_shared<FakeAudioDevices>();
        devices->format = AudioStreamFormat{rate, channels, AudioStreamFormat::Sample::int16};
        voice::QtRealtimeAudioIO io(devices);
        auto received = std::make_shared<Received>();
        await(io.start(recorder(received)));

        devices->feed(FakeAudioDevices::tone(rate, channels, 100), chunk);

        // feed has already joined its thread, so all chunks have been handed over by now.
        QMutexLocker lock(&received->mutex);
        // A resampler may hold back the last input sample until the next one arrives.
        QVERIFY2(std::abs(received->bytes.size() / 2 - frames) <= 1,
                 qPrintable(QString::number(received->bytes.size())));
        QCOMPARE(received->bytes.size() % 2, 0);
        QVERIFY(received->offGuiThread);
        // At 48 kHz two input frames make one output sample, so the size has to be exact: 4800
        // frames become 2400 samples, or 4800 bytes.
        if (rate == 48000)
            QCOMPARE(received->bytes.size(), 4800);
        // The tone survives: same amplitude, not silence nor clipping.
        qint16 peak = 0;
        for (int i = 0; i < received->bytes.size() / 2; ++i)
            peak = std::max<qint16>(peak, qFromLittleEndian<qint16>(received->bytes.constData() + 2 * i));
        // The tone is generated with amplitude 12000. The lower bound leaves room for peaks lost
        // in resampling, the upper one for a rounding step of one.
        QVERIFY2(peak > 11000 && peak <= 12001, qPrintable(QString::number(peak)));
        io.stop();
    }

    void floatSamplesFromPcm16()
    {
        QByteArray pcm;
        // Samples are divided by 32768, so the lowest value maps to exactly -1.0 and 16384 to 0.5,
        // while the highest, 32767, stays just below 1.0.
        for (qint16 v : {qint16(0), qint16(-32768), qint16(16384), qint16(32767)}) {
            char le[2];
            qToLittleEndian<qint16>(v, le);
            pcm.append(le, 2);
        }
        pcm.append('\x01'); // an odd byte is not a sample
        const QByteArray f = voice::floatBuffer(pcm);
        // Four samples at 4 bytes each; the ninth input byte adds nothing.
        QCOMPARE(f.size(), 16);
        QCOMPARE(floatAt(f, 0), 0.0f);
        QCOMPARE(floatAt(f, 1), -1.0f);
        QCOMPARE(floatAt(f, 2), 0.5f);
        QCOMPARE(floatAt(f, 3), 32767.0f / 32768.0f);
        QVERIFY(voice::floatBuffer(QByteArray("\x05", 1)).isEmpty());
    }

    void oddReplyChunksCarryAByte()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::QtRealtimeAudioIO io(devices);
        await(io.start(recorder(std::make_shared<Received>())));
        QCOMPARE(devices->outputFormat->sample, AudioStreamFormat::Sample::float32);
        QCOMPARE(devices->outputFormat->sampleRate, 24000);

        // Little-endian 00 40 is 0x4000, or 16384, which becomes 0.5. The explicit length is
        // needed because the data contains a zero byte.
        io.enqueuePlayback(QByteArray("\x00\x40\x01", 3)); // 2 bytes scheduled, 1 carried
        QCOMPARE(devices->written.size(), 1);
        QCOMPARE(devices->written[0].size(), 4);
        QCOMPARE(floatAt(devices->written[0], 0), 0.5f);
        // The carried 01 has to become the low byte. In the wrong order the sample would be
        // 0x0100, or 256, instead of 1.
        io.enqueuePlayback(QByteArray("\x00", 1)); // joins the carried byte: 0x0001
        QCOMPARE(devices->written.size(), 2);
        QCOMPARE(floatAt(devices->written[1], 0), 1.0f / 32768.0f);
        io.enqueuePlayback(QByteArray("\x07", 1)); // a single byte schedules nothing
        QCOMPARE(devices->written.size(), 2);
        io.stop();
    }

    void replyAfterInterruptPlays()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::QtRealtimeAudioIO io(devices);
        await(io.start(recorder(std::make_shared<Received>())));
        io.enqueuePlayback(QByteArray(4, '\0'));
        io.interruptPlayback();
        QCOMPARE(devices->resets, 1);
        // Read after the interrupt, so that only a play() caused by the next reply counts. The
        // interrupt has stopped the output, and writing without starting it again would leave the
        // reply unheard.
        const int playsBefore = devices->plays;
        io.enqueuePlayback(QByteArray(4, '\0'));
        QCOMPARE(devices->plays, playsBefore + 1);
        QCOMPARE(devices->written.size(), 2);
        io.stop();
    }

    void playbackIgnoredWhileIdle()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::QtRealtimeAudioIO io(devices);
        io.enqueuePlayback(QByteArray(4, '\0'));
        io.interruptPlayback();
        io.stop(); // idle: nothing happens
        await(io.start(recorder(std::make_shared<Received>())));
        io.stop();
        io.enqueuePlayback(QByteArray(4, '\0'));
        QVERIFY(devices->written.isEmpty());
        // The one reset belongs to the stop() that ended the running session. The interrupt and
        // the stop before the start must add none, as there was no player yet.
        QCOMPARE(devices->resets, 1);
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("noInput");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("outputError");
        QTest::addColumn<int>("expected");
        // In the error columns -1 stands for no failure. The rate is ignored in this row because
        // the format is removed altogether.
        QTest::newRow("no input device") << true << 0 << -1 << -1 << int(Kind::unavailable);
        QTest::newRow("rate of 0") << false << 0 << -1 << -1 << int(Kind::unavailable);
        QTest::newRow("server refuses the stream")
            << false << 48000 << int(Kind::permissionDenied) << -1 << int(Kind::permissionDenied);
        QTest::newRow("capture does not start")
            << false << 48000 << int(Kind::engineStart) << -1 << int(Kind::engineStart);
        // Here the input is allowed to open and only the output throws, so a capture stream that
        // was already obtained must be released as well.
        QTest::newRow("player does not start")
            << false << 48000 << -1 << int(Kind::engineStart) << int(Kind::engineStart);
    }
    void startFailures()
    {
        QFETCH(bool, noInput);
        QFETCH(int, rate);
        QFETCH(int, openError);
        QFETCH(int, outputError);
        QFETCH(int, expected);
        auto devices = std::make_shared<FakeAudioDevices>();
        if (noInput)
            devices->format.reset();
        else
            devices->format->sampleRate = rate;
        // Compared with zero rather than tested for truth, so that a kind with the value 0 could
        // be used too.
        if (openError >= 0)
            devices->openError = Kind(openError);
        if (outputError >= 0)
            devices->outputError = Kind(outputError);
        voice::QtRealtimeAudioIO io(devices);
        auto received = std::make_shared<Received>();
        QCOMPARE(startError(io, recorder(received)), std::optional<Kind>(Kind(expected)));
        // Left idle: nothing reaches the callback, nothing plays.
        devices->feed(FakeAudioDevices::tone(48000, 2, 10));
        io.enqueuePlayback(QByteArray(4, '\0'));
        QCOMPARE(received->chunks, 0);
        QVERIFY(devices->written.isEmpty());
        // The fake clears live only when the input is stopped or destroyed, so null here shows
        // that no capture stream was left open.
        QCOMPARE(devices->live, nullptr);
    }

    void echoCancellationFollowsTheSource()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::QtRealtimeAudioIO io(devices);
        QVERIFY(io.echoCancellationActive());
        devices->echoCancel = false;
        // Has to be registered before the start that logs it. Qt Test also fails the test if the
        // message never comes, so this checks that the loss of echo cancellation is reported.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(u"^Realtime audio: voice processing \\(AEC\\) unavailable"_s));
        await(io.start(recorder(std::make_shared<Received>())));
        QVERIFY(!io.echoCancellationActive());
        io.stop();
        QVERIFY(!io.echoCancellationActive());
        // A new start must ask the source again; a remembered false from the first session would
        // fail the check below.
        devices->echoCancel = true;
        await(io.start(recorder(std::make_shared<Received>())));
        QVERIFY(io.echoCancellationActive());
        io.stop();
    }

    void secondStartReleasesTheFirst()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::QtRealtimeAudioIO io(devices);
        auto first = std::make_shared<Received>();
        auto second = std::make_shared<Received>();
        await(io.start(recorder(first)));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"start\\(\\) on a live capture bracket"_s));
        await(io.start(recorder(second)));
        // Exactly one: the second player must be left running.
        QCOMPARE(devices->resets, 1); // the first player stopped
        devices->feed(FakeAudioDevices::tone(48000, 2, 10));
        QCOMPARE(first->chunks, 0);
        QVERIFY(second->chunks > 0);
        io.stop();
    }

    void stopDuringOpenLetsTheLateStreamGo()
    {
        auto devices = std::make_shared<FakeAudioDevices>();
        devices->openDelayed = true;
        voice::QtRealtimeAudioIO io(devices);
        auto received = std::make_shared<Received>();
        // A QCoro task runs at once up to its first suspension, so the start can already be
        // waiting in the delayed open when stop() is called.
        auto task = io.start(recorder(received));
        io.stop();
        std::optional<Kind> error;
        try {
            await(std::move(task));
        } catch (const RealtimeAudioError &e) {
            error = e.kind();
        }
        QCOMPARE(error, std::optional<Kind>(Kind::engineStart));
        // The fake finishes opening after the stop and sets live to the new stream. Only letting
        // go of that late stream makes it null again.
        QCOMPARE(devices->live, nullptr);
        devices->feed(FakeAudioDevices::tone(48000, 2, 10));
        QCOMPARE(received->chunks, 0);
    }

    // Only where the machine has a microphone: the real sound server opens and closes cleanly.
    void realDevicesSmoke()
    {
        if (QMediaDevices::audioInputs().isEmpty())
            QSKIP("no audio input on this machine");
        voice::QtRealtimeAudioIO io;
        auto received = std::make_shared<Received>();
        try {
            await(io.start(recorder(received)));
        } catch (const RealtimeAudioError &e) {
            // A refusal depends on the machine, not on the code under test, so it skips the test
            // rather than failing it.
            QSKIP(qPrintable(u"the sound server refused: "_s + QString::fromLatin1(e.what())));
        }
        // Real hardware delivers in its own time, so the check is repeated for up to 10 seconds
        // while events are processed.
        QTRY_VERIFY_WITH_TIMEOUT(received->chunks > 0, 10000);
        io.stop();
    }
};

LUMVARDE_TEST(RealtimeAudioTest)

#include "RealtimeAudioTest.moc"
