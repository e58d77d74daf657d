/*
 * Checks recording to a WAV file with fake audio devices in place of a sound server. A capture is
 * started and awaited, the fake feeds it samples, and stopAndFinalize hands back the path of the
 * finished file. The tests also cover the other endings: teardown and a failed start leave no
 * file, stopping before a start throws, and the writer refuses a path that is already taken.
 */
#include "FakeAudioDevices.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "voice/AudioCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace Qt::StringLiterals;
using namespace lumvarde::test;
using voice::RealtimeAudioError;
using Kind = voice::RealtimeAudioError::Kind;

class AudioCaptureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsSixteenKilohertzMonoWav()
    {
        QTemporaryDir dir;
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::AudioCapture capture(devices, dir.path());
        await(capture.requestPermissionAndStart());
        // 1500 ms of stereo at 48 kHz goes in. At 16 kHz, mono and two bytes a sample, 16000 × 1.5
        // × 2 = 48000 bytes must come out, the number checked below.
        devices->feed(FakeAudioDevices::tone(48000, 2, 1500));
        const QString path = capture.stopAndFinalize();

        QVERIFY(QFileInfo(path).fileName().startsWith(u"dictation-"_s));
        // The prefix takes 10 characters and 36 + 4 follow, 50 in all.
        QCOMPARE(QFileInfo(path).fileName().size(), 10 + 36 + 4);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The recording is a private matter: the owner alone may read and write it. The mask drops
        // the file type bits from the mode.
        QCOMPARE(st.st_mode & 0777, 0600u);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray wav = f.readAll();
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        // WAV header fields sit at fixed offsets in little-endian order: format at 20 (1 is plain
        // PCM), channels at 22, sample rate at 24, bits per sample at 34.
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), 48000u);
        // The size in the RIFF header leaves out its own first 8 bytes: 44 + 48000 - 8 = 36 +
        // 48000.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), 36u + 48000u);
        QCOMPARE(wav.size(), 44 + 48000);
        // After finishing, the file stays for the transcription; feeding more changes nothing.
        devices->feed(FakeAudioDevices::tone(48000, 2, 100));
        QCOMPARE(QFileInfo(path).size(), 44 + 48000);
    }

    void stopOnAFreshObjectThrows()
    {
        voice::AudioCapture capture(std::make_shared<FakeAudioDevices>(), QDir::tempPath());
        try {
            capture.stopAndFinalize();
            // Reached just when nothing was thrown, since QFAIL ends the test.
            QFAIL("no error");
        } catch (const RealtimeAudioError &e) {
            QCOMPARE(e.kind(), Kind::engineStart);
        }
    }

    void teardownDeletesTheRecording()
    {
        QTemporaryDir dir;
        auto devices = std::make_shared<FakeAudioDevices>();
        voice::AudioCapture capture(devices, dir.path());
        await(capture.requestPermissionAndStart());
        const QString path = *capture.outPath();
        // The file exists from the start on, before any sound arrives, so teardown has something
        // to delete even here.
        QVERIFY(QFile::exists(path));
        capture.teardown();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(devices->live, nullptr);
    }

    void failedStartLeavesNoFile_data()
    {
        QTest::addColumn<bool>("noInput");
        QTest::addColumn<int>("expected");
        QTest::newRow("no input") << true << int(Kind::unavailable);
        QTest::newRow("server refuses") << false << int(Kind::permissionDenied);
    }
    void failedStartLeavesNoFile()
    {
        QFETCH(bool, noInput);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto devices = std::make_shared<FakeAudioDevices>();
        // Two ways to fail: no input format at all, or a device that refuses when it is opened.
        // Each has its own error kind.
        if (noInput)
            devices->format.reset();
        else
            devices->openError = Kind::permissionDenied;
        voice::AudioCapture capture(devices, dir.path());
        try {
            await(capture.requestPermissionAndStart());
            QFAIL("no error");
        } catch (const RealtimeAudioError &e) {
            QCOMPARE(int(e.kind()), expected);
        }
        // Listing the folder catches a leftover file under whatever name the capture chose.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void existingFileOrSymlinkIsNotFollowed()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"target"_s);
        const QString link = dir.filePath(u"dictation-x.wav"_s);
        // The link points to a file that does not exist. QFile::exists follows links and would
        // call this path free, so the writer has to refuse the link itself.
        QVERIFY(QFile::link(target, link));
        QString error;
        QVERIFY(!voice::WavWriter::create(link, 16000, 1, &error));
        QVERIFY(!error.isEmpty());
        // Had the link been followed, creating the recording would have created its target.
        QVERIFY(!QFile::exists(target));
    }
};

LUMVARDE_TEST(AudioCaptureTest)

#include "AudioCaptureTest.moc"
