/*
 * Checks how a thumbnail background is made from a rendered video: a frame is picked at a quarter
 * of the running time, read through ffmpeg, stretched to 1280×720, graded, and blurred where
 * people stand. A clip made once before the first test serves the slots that need a real video.
 * Its colours change with time and its portrait stands at a known place, so the tests can tell
 * which frame was taken and where blur belongs. Other slots call single steps directly or put a
 * shell script in place of ffmpeg to bring about failures.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "ThumbnailFixtures.h"

#include "thumbnails/FaceAnalysis.h"
#include "thumbnails/ThumbnailBackground.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace Qt::StringLiterals;
namespace thumbs = lumvarde::test::thumbs;
using ThumbnailBackgroundFailure = thumbnails::ThumbnailBackground::Failure;

namespace {

// Where the portrait stands in the clip's 1080×1920 picture.
const QRect kPortraitInClip(180, 600, 720, 720);

// An 8-second portrait clip whose colours turn with time (so each second's frame is its own),
// with the astronaut standing in its middle.
QString makePortraitClip(const QString &dir)
{
    // The hue makes one full turn in 8 s, so the frames at 1 s and 2 s differ by an eighth of a
    // turn. The still picture is looped without end, and shortest=1 stops the overlay with the
    // test pattern.
    const QString out = dir + u"/render.mp4"_s;
    const int status = test::runTool(
        u"ffmpeg"_s,
        {u"-v"_s,
         u"error"_s,
         u"-y"_s,
         u"-f"_s,
         u"lavfi"_s,
         u"-i"_s,
         u"testsrc2=s=1080x1920:r=5:d=8,hue=H=2*PI*t/8"_s,
         u"-loop"_s,
         u"1"_s,
         u"-i"_s,
         thumbs::astronaut(),
         u"-filter_complex"_s,
         u"[1]scale=%1:%2[p];[0][p]overlay=%3:%4:shortest=1,format=yuv420p"_s.arg(kPortraitInClip.width())
             .arg(kPortraitInClip.height())
             .arg(kPortraitInClip.x())
             .arg(kPortraitInClip.y()),
         u"-c:v"_s,
         u"libx264"_s,
         u"-preset"_s,
         u"ultrafast"_s,
         u"-crf"_s,
         u"10"_s,
         u"-t"_s,
         u"8"_s,
         out});
    // An empty path tells initTestCase that ffmpeg failed.
    return status == 0 ? out : QString();
}

// The clip's frame at `seconds`, decoded by ffmpeg itself.
QImage frameAt(const QString &clip, double seconds)
{
    QByteArray png;
    // With -ss ahead of -i the seek applies to the input, and one frame goes to standard output as
    // PNG. The time is written with three decimals, 2 becoming 2.000. A failed run gives a null
    // picture.
    const int status =
        test::runTool(u"ffmpeg"_s,
                      {u"-v"_s, u"error"_s, u"-ss"_s, QString::number(seconds, 'f', 3), u"-i"_s, clip,
                       u"-frames:v"_s, u"1"_s, u"-f"_s, u"image2pipe"_s, u"-c:v"_s, u"png"_s, u"pipe:1"_s},
                      60000, &png);
    return status == 0 ? QImage::fromData(png, "PNG") : QImage();
}

// The mean absolute difference of the grey values of two pictures in a region.
double difference(const QImage &a, const QImage &b, const QRect &region)
{
    // Both pictures are cropped to the same region first, so the loops can use one set of
    // coordinates. The region must not be empty, since the sum is divided by its area.
    const QImage ga = a.copy(region).convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.copy(region).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < ga.height(); ++y) {
        for (int x = 0; x < ga.width(); ++x)
            sum += std::abs(int(ga.constScanLine(y)[x]) - int(gb.constScanLine(y)[x]));
    }
    return sum / (double(ga.width()) * ga.height());
}

// The standard deviation of the grey values of a region.
double contrast(const QImage &image, const QRect &region)
{
    // The grey picture has one channel, so only the first entry of the deviation is of use. An
    // evenly coloured region gives 0, and strong light and dark features give a high value.
    const cv::Mat grey = thumbnails::toGrey(image.copy(region));
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(grey, mean, deviation);
    return deviation[0];
}

// Gives the written path, or logs the failure and gives an empty string, which makes the
// comparison with the expected path fail.
QString writtenOrFail(const thumbnails::ThumbnailBackground::Outcome &outcome)
{
    if (const auto *failure = std::get_if<ThumbnailBackgroundFailure>(&outcome)) {
        qWarning() << "background failed:" << failure->message();
        return {};
    }
    return std::get<QString>(outcome);
}

// Takes the tools as they are resolved and replaces only ffmpeg, by a shell script with the given
// body. The script lies in the given folder, which must exist for as long as the tools are used.
thumbnails::ThumbnailBackground::Tools fakeFfmpeg(const QString &dir, const QByteArray &body)
{
    thumbnails::ThumbnailBackground::Tools tools = thumbnails::ThumbnailBackground::Tools::resolved();
    tools.ffmpeg = dir + u"/ffmpeg"_s;
    test::writeScript(tools.ffmpeg, "#!/bin/sh\n" + body);
    return tools;
}

} // namespace

class ThumbnailBackgroundTest : public QObject
{
    Q_OBJECT

private:
    // Holds the clip for the whole run; as a member it outlives each slot that reads m_clip.
    test::TempDir m_clipDir;
    QString m_clip;

private Q_SLOTS:
    // Qt Test calls this before the other slots. If the clip cannot be made, the check fails here
    // and the remaining slots are not run.
    void initTestCase()
    {
        m_clip = makePortraitClip(m_clipDir.path());
        QVERIFY(!m_clip.isEmpty());
    }

    void theFrameAtAQuarterIsGradedAndItsPersonBlurred()
    {
        const test::TempDir dir;
        const QString out = dir.filePath(u"thumb/background-auto.png"_s);
        QCOMPARE(writtenOrFail(test::await(thumbnails::ThumbnailBackground::derive(m_clip, out, false))),
                 out);

        QImageReader reader(out);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage background = reader.read().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(background.size(), QSize(1280, 720));
        QCOMPARE(QImage(out).colorSpace(), QColorSpace(QColorSpace::SRgb));
        QVERIFY(thumbs::isRgba8Png(out));

        // The clip lasts 8 s, so a quarter of it is 2.0 s. This frame is read apart from the code
        // under test and serves as the reference.
        const QImage frame = frameAt(m_clip, 2.0);
        QCOMPARE(frame.size(), QSize(1080, 1920));
        QVERIFY(thumbs::meanBrightness(background) < thumbs::meanBrightness(frame));

        // Above and below the portrait the picture is the graded frame of 2.0 s, as sharp as it.
        const QImage graded = thumbnails::ThumbnailBackground::graded(frame, false);
        // The frame at 1.0 s is the counterpart: it is the one that would be taken if the running
        // time were unknown, so a lost duration shows up in the comparison.
        const QImage gradedEarlier = thumbnails::ThumbnailBackground::graded(frameAt(m_clip, 1.0), false);
        // Stretched from 1920 to 720 rows, the portrait covers about rows 225 to 495 (600 × 0.375
        // and 1320 × 0.375). The strips end at 180 and begin at 560, which leaves room for a soft
        // rim around the blur.
        for (const QRect &outside : {QRect(0, 0, 1280, 180), QRect(0, 560, 1280, 160)}) {
            QVERIFY2(difference(background, graded, outside) < 1.0,
                     qPrintable(u"differs by %1"_s.arg(difference(background, graded, outside))));
            // The lower limit proves that the check above can tell frames apart; without it a
            // pattern that barely changes would pass with the wrong frame.
            QVERIFY(difference(background, gradedEarlier, outside) > 4.0);
            QVERIFY(thumbs::sharpness(background, outside) >= 0.95 * thumbs::sharpness(graded, outside));
        }
        // Where the portrait stood, the person is blurred.
        const QRect person(480, 260, 320, 200);
        // This box lies well inside the portrait, which covers about columns 213 to 1067 and rows
        // 225 to 495 after stretching. Sharpness must fall below half of that of the graded frame.
        QVERIFY2(thumbs::sharpness(background, person) < 0.5 * thumbs::sharpness(graded, person),
                 qPrintable(u"%1 against %2"_s.arg(thumbs::sharpness(background, person))
                                .arg(thumbs::sharpness(graded, person))));

        // The picture is kept in the build folder for a person to look at; whether it could be
        // saved has no effect on the test.
        QDir().mkpath(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots"));
        background.save(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots/thumbnail-background.png"));
    }

    // A speaker who fills the frame, as in a talking-head video: the safe mode puts their real
    // portrait in front of this background, which must keep no second copy of their face, not
    // even a blurred one.
    void aLargeFaceKeepsNoFeatures()
    {
        const QImage frame = thumbs::standInCopy(QImage(thumbs::astronaut()), thumbs::Copy::same);
        // The face is looked for in the frame before grading, and its box is then used in the
        // background without scaling. This holds only if the frame already has the size of the
        // thumbnail.
        const std::optional<cv::Rect> face = thumbnails::largestFace(
            thumbnails::detectFaces(thumbnails::CascadeModel::frontalFace(), thumbnails::toGrey(frame)));
        QVERIFY(face.has_value());
        const QImage graded = thumbnails::ThumbnailBackground::graded(frame, false);
        const QImage background = thumbnails::ThumbnailBackground::blurringPeople(graded, frame);
        // The eyes, nose and mouth are the face's contrast: what is left of it inside the face box.
        const QRect region(face->x + face->width / 5, face->y + face->height / 5, face->width * 3 / 5,
                           face->height * 3 / 5);
        // A fifth is cut off on each side: a face box 200 wide at x = 100 gives columns 140 to
        // 259. Hair and outline stay out, so the value measures the features alone.
        const double left = contrast(background, region);
        const double before = contrast(graded, region);
        // Less than a fifth of the contrast may remain, a stricter demand than the halved
        // sharpness asked of the smaller portrait in the clip.
        QVERIFY2(left < 0.2 * before, qPrintable(u"%1 against %2"_s.arg(left).arg(before)));
        QDir().mkpath(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots"));
        background.save(QStringLiteral(LUMVARDE_BINARY_DIR "/screenshots/thumbnail-background-speaker.png"));
    }

    void theFrameIsReadUpright()
    {
        // A landscape recording stored with a quarter turn, as phones record upright video.
        const test::TempDir dir;
        const QString plain = dir.filePath(u"plain.mp4"_s);
        const QString turned = dir.filePath(u"turned.mp4"_s);
        QCOMPARE(
            test::runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                        u"testsrc2=s=320x180:r=5:d=2"_s, u"-c:v"_s, u"libx264"_s, plain}),
            0);
        // The stream is copied and not encoded again, so the stored pictures stay 320×180 and only
        // the note about the turn is added.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, plain, u"-c"_s, u"copy"_s,
                                             u"-metadata:s:v:0"_s, u"rotate=90"_s, turned}),
                 0);
        const std::variant<QByteArray, ThumbnailBackgroundFailure> frame =
            test::await(thumbnails::ThumbnailBackground::readFrame(turned));
        QVERIFY(std::holds_alternative<QByteArray>(frame));
        // Width and height have changed places, which shows that the turn was applied on reading.
        QCOMPARE(QImage::fromData(std::get<QByteArray>(frame), "PNG").size(), QSize(180, 320));
    }

    // The third argument of derive asks for the blurred look. The strip measured lies above the
    // portrait, so the softness found there cannot come from the blur of the person.
    void theBlurredLookIsSoftAllOver()
    {
        const test::TempDir dir;
        const QString out = dir.filePath(u"background.png"_s);
        QCOMPARE(writtenOrFail(test::await(thumbnails::ThumbnailBackground::derive(m_clip, out, true))), out);
        const QImage background(out);
        QCOMPARE(background.size(), QSize(1280, 720));
        const QImage graded = thumbnails::ThumbnailBackground::graded(frameAt(m_clip, 2.0), false);
        const QRect top(0, 0, 1280, 180);
        QVERIFY(thumbs::sharpness(background, top) < 0.2 * thumbs::sharpness(graded, top));
    }

    // The old file holds text, so the size of 1280×720 can only come from the new picture. Hidden
    // files are listed too, which would show a temporary file left behind.
    void anExistingBackgroundIsReplaced()
    {
        const test::TempDir dir;
        const QString out = dir.filePath(u"background-auto.png"_s);
        QVERIFY(test::writeFile(out, "old"));
        QCOMPARE(writtenOrFail(test::await(thumbnails::ThumbnailBackground::derive(m_clip, out, false))),
                 out);
        QCOMPARE(QImage(out).size(), QSize(1280, 720));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"background-auto.png"_s});
    }

    // Each row names a video, a script for ffmpeg and the full message. The word clip stands for
    // the shared clip, an empty script for the real ffmpeg and the word missing for a program that
    // does not exist.
    void failures_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QByteArray>("fakeFfmpeg");
        QTest::addColumn<QString>("message");
        QTest::newRow("no render")
            << u"render.mp4"_s << QByteArray()
            << u"Background could not be read from the render (render.mp4): engine fallback."_s;
        QTest::newRow("no ffmpeg")
            << u"clip"_s << QByteArray("missing")
            << u"Background could not be read from the render (ffmpeg is not installed): "
               u"engine fallback."_s;
        // The script ends well but writes nothing. The time of 2.0 s in the message still comes
        // from the real clip, as only ffmpeg is replaced.
        QTest::newRow("no frame")
            << u"clip"_s << QByteArray("exit 0\n")
            << u"Background could not be read from the render (no frame at 2.0 s): engine "
               u"fallback."_s;
        // What the tool writes to its error output becomes the reason in the message.
        QTest::newRow("ffmpeg fails")
            << u"clip"_s << QByteArray("echo 'Decoder gave up' >&2\nexit 1\n")
            << u"Background could not be read from the render (Decoder gave up): engine "
               u"fallback."_s;
        // Here ffmpeg succeeds and delivers bytes, so reading is past; the bytes are no picture,
        // and the message is that of a failed creation.
        QTest::newRow("not a picture")
            << u"clip"_s << QByteArray("printf 'garbage'\n")
            << u"Background could not be created (empty frame): engine fallback."_s;
    }

    void failures()
    {
        QFETCH(QString, video);
        QFETCH(QByteArray, fakeFfmpeg);
        QFETCH(QString, message);
        const test::TempDir dir;
        thumbnails::ThumbnailBackground::Tools tools = thumbnails::ThumbnailBackground::Tools::resolved();
        // The column variable has the same name as the helper function and hides it, which is why
        // the call below needs the leading colons.
        if (fakeFfmpeg == "missing")
            tools.ffmpeg = u"lumvarde-no-such-ffmpeg"_s;
        else if (!fakeFfmpeg.isEmpty())
            tools = ::fakeFfmpeg(dir.path(), fakeFfmpeg);
        const QString input = video == u"clip"_s ? m_clip : dir.filePath(video);
        const QString out = dir.filePath(u"thumb/background-auto.png"_s);

        const thumbnails::ThumbnailBackground::Outcome outcome =
            test::await(thumbnails::ThumbnailBackground::derive(input, out, false, tools));
        QVERIFY(std::holds_alternative<ThumbnailBackgroundFailure>(outcome));
        QCOMPARE(std::get<ThumbnailBackgroundFailure>(outcome).message(), message);
        // The folder thumb may have been made or not; only the picture itself must be absent after
        // a failure.
        QVERIFY(!QFileInfo::exists(out));
    }

    // The real ffmpeg runs here, so only the kind is compared and the wording of its error is left
    // open.
    void aFileThatIsNoVideoCannotBeRead()
    {
        const test::TempDir dir;
        const QString video = dir.filePath(u"render.mp4"_s);
        QVERIFY(test::writeFile(video, "not a video"));
        const thumbnails::ThumbnailBackground::Outcome outcome =
            test::await(thumbnails::ThumbnailBackground::derive(video, dir.filePath(u"out.png"_s), false));
        QVERIFY(std::holds_alternative<ThumbnailBackgroundFailure>(outcome));
        QCOMPARE(std::get<ThumbnailBackgroundFailure>(outcome).kind(),
                 ThumbnailBackgroundFailure::Kind::unreadableVideo);
    }

    // Calls render with a finished picture, so no video is needed. The name thumb is taken by a
    // file, the folder cannot be made, and the failure is one of writing. The end of the message
    // is left open, since only its beginning is fixed.
    void aFileInPlaceOfTheFolderIsAWriteFailure()
    {
        const test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"thumb"_s), "a file"));
        const thumbnails::ThumbnailBackground::Outcome outcome = thumbnails::ThumbnailBackground::render(
            QImage(thumbs::chelsea()), dir.filePath(u"thumb/background-auto.png"_s), false);
        QVERIFY(std::holds_alternative<ThumbnailBackgroundFailure>(outcome));
        QCOMPARE(std::get<ThumbnailBackgroundFailure>(outcome).kind(),
                 ThumbnailBackgroundFailure::Kind::writeFailed);
        QVERIFY(std::get<ThumbnailBackgroundFailure>(outcome).message().startsWith(
            u"Background could not be saved ("_s));
    }

    // A finite time above zero is divided by four: 8 s gives 2.0 and 10 s gives 2.5. Zero,
    // unknown, infinite and not-a-number all give 1.0, so the result can be used as a seek time in
    // each of these rows.
    void frameTimes_data()
    {
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<double>("at");
        QTest::newRow("8 s") << std::optional<double>(8.0) << 2.0;
        QTest::newRow("10 s") << std::optional<double>(10.0) << 2.5;
        QTest::newRow("zero") << std::optional<double>(0.0) << 1.0;
        QTest::newRow("unknown") << std::optional<double>() << 1.0;
        QTest::newRow("indefinite") << std::optional<double>(std::numeric_limits<double>::infinity()) << 1.0;
        QTest::newRow("not a number")
            << std::optional<double>(std::numeric_limits<double>::quiet_NaN()) << 1.0;
    }

    void frameTimes()
    {
        QFETCH(std::optional<double>, duration);
        QFETCH(double, at);
        QCOMPARE(thumbnails::ThumbnailBackground::frameTime(duration), at);
    }

    // Wide, tall and 4:3 frames must all come out at 1280×720, whatever their own shape.
    void everyFrameIsStretchedToTheThumbnail_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape") << QSize(1920, 1080);
        QTest::newRow("portrait") << QSize(1080, 1920);
        QTest::newRow("4:3") << QSize(640, 480);
    }

    void everyFrameIsStretchedToTheThumbnail()
    {
        QFETCH(QSize, size);
        QImage frame(size, QImage::Format_RGB888);
        // One even colour fills the frame, so a difference between the middle and a corner can
        // only come from the grading.
        frame.fill(QColor(200, 120, 40));
        const QImage graded = thumbnails::ThumbnailBackground::graded(frame, false);
        QCOMPARE(graded.size(), QSize(1280, 720));
        // Darker and less colourful in the middle, darker still in the corners.
        const QColor middle = graded.pixelColor(640, 360);
        QVERIFY(middle.lightness() < QColor(200, 120, 40).lightness());
        QVERIFY(thumbs::chroma(middle) < thumbs::chroma(QColor(200, 120, 40)));
        // The corner is compared with the graded middle and not with the original colour, so an
        // even darkening alone would not pass.
        QVERIFY(graded.pixelColor(0, 0).lightness() < middle.lightness());
    }

    void aFrameWithoutPeopleIsOnlyGraded()
    {
        // The portrait begins at row 600 of the clip, so the top 560 rows hold only the test
        // pattern. The crop is 1080×560, and the null check catches a frame that could not be
        // read.
        const QImage frame = frameAt(m_clip, 0.0).copy(0, 0, 1080, 560);
        QVERIFY(!frame.isNull());
        QVERIFY(!thumbnails::ThumbnailBackground::peopleMask(frame, QSize(1280, 720)).has_value());
        const QImage graded = thumbnails::ThumbnailBackground::graded(frame, false);
        // Without a mask the graded picture must come back pixel for pixel, with no blur at all.
        QCOMPARE(thumbnails::ThumbnailBackground::blurringPeople(graded, frame), graded);
    }
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included below
// it; without that the program would not link.
LUMVARDE_TEST(ThumbnailBackgroundTest)
#include "ThumbnailBackgroundTest.moc"
