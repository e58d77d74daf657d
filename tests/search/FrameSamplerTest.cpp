/*
 * Checks which moments of a video the frame sampler picks and what it delivers for them. The first
 * tests call the planning, fitting and luma grid functions directly and need no media. The later
 * ones create files in a temporary folder, let collectFrames run to its end through await, and
 * inspect the frames or the exception. Two of them replace the decoder with a shell script through
 * the options, to force an error and to keep a process lingering. A working ffmpeg is needed for
 * the media tests.
 */
#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Subprocess.h"
#include "search/FrameSampler.h"
#include "search/LumaGrid.h"

#include <QFile>
#include <QPainter>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;
using lumvarde::test::await;

class FrameSamplerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plannedTimes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("tolerance");
        // Times begin at the tolerance and advance by twice that: 1, 3, 5, 7. The next would be 9,
        // the very end of the video, and is left out.
        QTest::newRow("ordinary") << QSize(1920, 1080) << 9.0 << QList<double>{1, 3, 5, 7} << 1.0;
        QTest::newRow("1.5 seconds") << QSize(1920, 1080) << 1.5 << QList<double>{1.0} << 1.0;
        // The first regular time, 1.0, lies past the end, so the middle of the video is taken
        // instead.
        QTest::newRow("0.8 seconds: half the duration")
            << QSize(1920, 1080) << 0.8 << QList<double>{0.4} << 1.0;
        // Large pictures get a step of 4 s from 2; after 10 comes 14, beyond 13. The upright size
        // below must plan the same, so width alone cannot decide.
        QTest::newRow("3840 x 2160 every 4 s") << QSize(3840, 2160) << 13.0 << QList<double>{2, 6, 10} << 2.0;
        QTest::newRow("2160 x 3840 every 4 s") << QSize(2160, 3840) << 13.0 << QList<double>{2, 6, 10} << 2.0;
        QTest::newRow("no duration") << QSize(1920, 1080) << 0.0 << QList<double>{} << 1.0;
    }

    void plannedTimes()
    {
        QFETCH(QSize, size);
        QFETCH(double, duration);
        QFETCH(QList<double>, times);
        QFETCH(double, tolerance);
        const FrameSampler::Plan plan = FrameSampler::plan(size, duration, {});
        QCOMPARE(QList<double>(plan.times.begin(), plan.times.end()), times);
        QCOMPARE(plan.tolerance, tolerance);
    }

    void framesFitWithoutEnlarging()
    {
        // The longer side sets the scale: 512 / 1920 applied to 1080 gives 288. A picture already
        // inside the box keeps its size.
        QCOMPARE(FrameSampler::fittedSize({1920, 1080}, {512, 512}), QSize(512, 288));
        QCOMPARE(FrameSampler::fittedSize({1080, 1920}, {512, 512}), QSize(288, 512));
        QCOMPARE(FrameSampler::fittedSize({320, 180}, {512, 512}), QSize(320, 180));
    }

    void lumaGridOfAPicture()
    {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(Qt::black);
        // The painter is a temporary that ends with this statement, so drawing is finished before
        // the grid reads the image.
        QPainter(&image).fillRect(0, 0, 40, 40, Qt::white);
        const auto grid = LumaGrid::compute(image);
        QVERIFY(grid);
        // The left half is white (255 × (0.299 + 0.587 + 0.114)), the right half black.
        QCOMPARE(qRound((*grid)[0]), 255);
        // Entry 0 lies in the white half and entry 63 in the black one. Rounding absorbs small
        // floating-point errors in the weights.
        QCOMPARE(qRound((*grid)[63]), 0);
        QVERIFY(!LumaGrid::compute(QImage()));
    }

    void redThenBlueClip()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        QVERIFY(!clip.isEmpty());
        const auto frames = await(collectFrames(clip, 20.0, {}));
        QList<double> times;
        QList<bool> newShots;
        for (const auto &frame : frames) {
            times << frame.time;
            newShots << frame.isNewShot;
            QCOMPARE(frame.image.size(), QSize(320, 180));
        }
        // The plan for 20 seconds has ten times, 1 to 19. Only the first and last of each colour
        // arrive, and those between, such as 3, 5 and 7, are dropped.
        QCOMPARE(times, (QList<double>{1, 9, 11, 19}));
        QCOMPARE(newShots, (QList<bool>{true, false, true, false}));
        // Encoding shifts colours slightly, so the checks use wide limits instead of pure red and
        // blue. Frame 2 is the first one after the change.
        QVERIFY(qRed(frames[0].image.pixel(10, 10)) > 200 && qBlue(frames[0].image.pixel(10, 10)) < 50);
        QVERIFY(qBlue(frames[2].image.pixel(10, 10)) > 200 && qRed(frames[2].image.pixel(10, 10)) < 50);
    }

    void shortClipIsTakenAtHalfItsLength()
    {
        test::TempDir dir;
        const QString clip = makeColourClip(dir.path(), u"short.mp4"_s, {u"green"_s}, 0.8);
        QVERIFY(!clip.isEmpty());
        const auto frames = await(collectFrames(clip, 0.8, {}));
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0].time, 0.4);
    }

    void largeFramesAreShrunkAndRotationApplied()
    {
        test::TempDir dir;
        const QString clip = makeColourClip(dir.path(), u"tall.mp4"_s, {u"white"_s}, 3, u"1280x720"_s);
        QVERIFY(!clip.isEmpty());
        // The same picture marked to be shown turned a quarter: it arrives upright, 288 × 512.
        const QString turned = dir.filePath(u"turned.mp4"_s);
        // The stream is copied, not encoded again, so the stored picture stays 1280 × 720 and only
        // the rotation mark can make the result upright.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, clip, u"-c"_s,
                                             u"copy"_s, u"-metadata:s:v:0"_s, u"rotate=90"_s, turned}),
                 0);
        const auto plain = await(collectFrames(clip, 3.0, {}));
        QCOMPARE(plain.at(0).image.size(), QSize(512, 288));
        const auto upright = await(collectFrames(turned, 3.0, {}));
        QCOMPARE(upright.at(0).image.size(), QSize(288, 512));
    }

    void noVideoStreamEndsWithoutFrames()
    {
        test::TempDir dir;
        const QString audio = dir.filePath(u"tone.m4a"_s);
        // The "file:" prefix makes ffmpeg take the rest as a plain path.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                             u"sine=d=2"_s, u"-c:a"_s, u"aac"_s, u"file:"_s + audio}),
                 0);
        // Sound without a picture is a normal, empty result and not an error, unlike the cases
        // below.
        QVERIFY(await(collectFrames(audio, 2.0, {})).empty());
    }

    // The content column selects the file: "video" is a marker for a real clip, an empty string
    // leaves the path without a file, and other text is written as it stands.
    void failuresThatMayPassAreThrown_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<double>("duration");
        QTest::newRow("not media") << u"plain words"_s << 5.0;
        // The plan for a duration of 0 is merely empty, but sampling must throw, so that an
        // unknown length is not mistaken for a video without frames.
        QTest::newRow("a video of unknown length") << u"video"_s << 0.0;
        QTest::newRow("missing file") << QString() << 5.0;
    }

    void failuresThatMayPassAreThrown()
    {
        QFETCH(QString, content);
        QFETCH(double, duration);
        test::TempDir dir;
        QString path = dir.filePath(u"notes.txt"_s);
        if (content == u"video"_s)
            path = makeRedBlueClip(dir.path());
        else if (!content.isEmpty())
            QVERIFY(test::writeFile(path, content.toUtf8()));
        QVERIFY_THROWS_EXCEPTION(FrameSampler::SamplingError, await(collectFrames(path, duration, {})));
    }

    void failingDecoderIsThrown()
    {
        test::TempDir dir;
        // The clip is made with the real tool; only the sampler receives the failing script.
        const QString clip = makeRedBlueClip(dir.path());
        const QString fake = dir.filePath(u"ffmpeg"_s);
        QVERIFY(test::writeScript(fake, "#!/bin/sh\necho 'decoder broke' >&2\nexit 3\n"));
        FrameSampler::Options options;
        options.ffmpeg = fake;
        try {
            (void)await(collectFrames(clip, 20.0, options));
            QFAIL("sampling did not fail");
        } catch (const FrameSampler::SamplingError &error) {
            // The script's error output has to reach the reason, so a bare exit code would not be
            // enough.
            QVERIFY2(error.reason().contains(u"decoder broke"_s), qPrintable(error.reason()));
        }
    }

    void stoppedConsumerLeavesNoDecoder()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        // The real decoder, which then stays alive holding its output open, as a slow one would.
        const QString pidFile = dir.filePath(u"pid"_s);
        const QString fake = dir.filePath(u"ffmpeg"_s);
        // The script notes its own process id, and exec puts sleep in the shell's place under that
        // same id. The noted process is thus the one that holds the output open once decoding is
        // done.
        QVERIFY(test::writeScript(fake, "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() +
                                            "'\nffmpeg \"$@\"\nexec sleep 600\n"));
        FrameSampler::Options options;
        options.ffmpeg = fake;
        // The last argument ends the collection after one frame, while the decoder is still
        // running.
        const auto frames = await(collectFrames(clip, 20.0, options, 1));
        QCOMPARE(frames.size(), size_t(1));
        const QString pid = QString::fromUtf8(test::readFile(pidFile)).trimmed();
        QVERIFY(!pid.isEmpty());
        // The process may end shortly after the frames are returned, so this polls. The limit of
        // 20 seconds is far below the 600 of the sleep, which therefore cannot pass the test by
        // running out.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/"_s + pid), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!lumvarde::execution::hasLiveSubprocessGroups(), 20000);
    }
};

LUMVARDE_TEST(FrameSamplerTest)
#include "FrameSamplerTest.moc"
