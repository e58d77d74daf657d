/*
 * Checks how still frames are chosen, decoded and stored for the pauses of a cut. The pure parts,
 * sample times and transcript context, are compared as tables. Frame storage is driven by
 * hand-written sources that report a decode time of their own, and once by the real decoder on a
 * generated clip. The last test covers the cleanup of old frame folders by name and age.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "cut/JudgeKeyframes.h"
#include "project/RedactedText.h"
#include "project/RedactionFrameGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <utime.h>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

project::PauseEntry pause(double start, double end)
{
    project::PauseEntry entry;
    entry.startS = start;
    entry.endS = end;
    entry.klass = project::PauseClass::ambiguous;
    return entry;
}

// Yields only the permission bits, so a result compares directly with an octal mode. A path that
// can't be read gives 0, which fails a comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The guard must be built from the same cut that is passed to keptFrames, so that both know the
// same redactions.
project::RedactionFrameGuard guardOf(const project::EDL &cut)
{
    return project::RedactionFrameGuard(false, project::RedactedText(cut), {});
}

} // namespace

class JudgeKeyframesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A span is split into equal parts and the middle of each is taken: 10 to 13 in three parts
    // gives 10.5, 11.5 and 12.5. Negative times are raised to 0, so -3 to 3 has middles -2, 0 and
    // 2 and yields 0, 0, 2; the duplicate stays. An empty or reversed span yields a single time.
    void sampleTimes_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QList<double>>("times");
        QTest::newRow("three inside") << 10.0 << 13.0 << QList<double>{10.5, 11.5, 12.5};
        QTest::newRow("no length") << 4.0 << 4.0 << QList<double>{4.0};
        QTest::newRow("reversed below zero") << -1.0 << -2.0 << QList<double>{0.0};
        QTest::newRow("starts before zero") << -3.0 << 3.0 << QList<double>{0.0, 0.0, 2.0};
    }
    void sampleTimes()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QList<double>, times);
        QCOMPARE(JudgeKeyframes::sampleTimes(start, end, 3), times);
    }

    // The context lists the ends of the last three kept segments before the pause, then the starts
    // of the next two after it, rounded to one decimal. For the pause 10 to 12 the ends 3, 5, 8.04
    // and 9.96 lose the oldest and print as 5.0, 8.0 and 10.0. Removed segments contribute
    // nothing.
    void transcriptContext_data()
    {
        QTest::addColumn<Json>("segments");
        QTest::addColumn<QString>("context");
        QTest::newRow("three before, two after")
            << Json::array({segment(true, 0, 3, {0, 1}), segment(true, 3, 5, {2, 3}),
                            segment(true, 5, 8.04, {4, 5}), segment(true, 8.04, 9.96, {6, 7}),
                            segment(false, 9.96, 12, nullptr), segment(true, 12, 15.5, {8, 9}),
                            segment(true, 15.5, 20, {10, 11})})
            << u"5.0s 8.0s 10.0s 12.0s 15.5s"_s;
        QTest::newRow("a start just inside counts as after")
            << Json::array({segment(false, 0, 11.96, nullptr), segment(true, 11.96, 20, {0, 1})})
            << u"12.0s"_s;
        QTest::newRow("nothing kept around") << Json::array({segment(false, 0, 20, nullptr)}) << QString();
    }
    void transcriptContext()
    {
        QFETCH(Json, segments);
        QFETCH(QString, context);
        const project::EDL cut = cuts::decoded(cuts::document(segments));
        QCOMPARE(JudgeKeyframes::transcriptContext(pause(10, 12), cut), context);
    }

    // The requested 22.5 s is itself outside the redaction of 22.9 to 23, so only a check of the
    // decoded time can reject this frame.
    void aFrameDecodedAtARedactedTimeIsNotWritten()
    {
        test::TempDir frames;
        // The second frame of 21-24 is asked at 22.5 s but decoded at 22.95 s, inside the redaction.
        const project::EDL cut = cuts::decoded(
            cuts::document(Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 20, nullptr),
                                        segment(true, 20, 22.9, {10, 12}), segment(false, 22.9, 23, nullptr),
                                        segment(true, 23, 30, {13, 19})}),
                           Json::array(), Json::array({cuts::span(22.9, 23)})));
        QList<double> asked;
        const JudgeKeyframes::FrameSource source =
            [&asked](double timeS) -> std::optional<JudgeKeyframes::DecodedFrame> {
            asked.append(timeS);
            const double actual = timeS == 22.5 ? 22.95 : timeS;
            return JudgeKeyframes::DecodedFrame{"\xff\xd8jpeg", actual};
        };
        const QList<cut::VisionPause> sent =
            JudgeKeyframes::keptFrames({pause(21, 24)}, frames.path(), cut, guardOf(cut), source);
        QCOMPARE(asked, (QList<double>{21.5, 22.5, 23.5}));
        QCOMPARE(sent.size(), 1);
        // The id is the pause's start and end in milliseconds. File names add the sample index,
        // and a rejected frame leaves a gap: 0 and 2 remain, and 2 isn't renumbered to 1.
        QCOMPARE(sent.first().id, u"21000-24000"_s);
        QCOMPARE(sent.first().frameURLs,
                 (QList<QUrl>{QUrl::fromLocalFile(frames.filePath(u"21000-24000-0.jpg"_s)),
                              QUrl::fromLocalFile(frames.filePath(u"21000-24000-2.jpg"_s))}));
        QCOMPARE(modeOf(frames.filePath(u"21000-24000-0.jpg"_s)), mode_t(0600));
        QVERIFY(!QFileInfo::exists(frames.filePath(u"21000-24000-1.jpg"_s)));
    }

    // Covers three ways to get no usable frame. Samples 10.5 to 12.5 and 14.5 return nothing, 15.5
    // throws, and 16.5 has bytes but no known decode time.
    void aPauseWithoutAReadableFrameIsLeftOut()
    {
        test::TempDir frames;
        const project::EDL cut = cuts::decoded(cuts::document(cuts::threeSegments()));
        int calls = 0;
        const JudgeKeyframes::FrameSource source =
            [&calls](double timeS) -> std::optional<JudgeKeyframes::DecodedFrame> {
            ++calls;
            if (timeS < 15)
                return std::nullopt;
            if (timeS < 16)
                throw std::runtime_error("decoder broke");
            // NaN makes each range comparison false, so a plain overlap test wouldn't catch it. A
            // frame of unknown position has to be dropped.
            return JudgeKeyframes::DecodedFrame{"\xff\xd8jpeg", qQNaN()};
        };
        QVERIFY(JudgeKeyframes::keptFrames({pause(10, 13), pause(14, 17)}, frames.path(), cut, guardOf(cut),
                                           source)
                    .isEmpty());
        // Two pauses with three samples each: the exception at 15.5 doesn't stop the request for
        // 16.5.
        QCOMPARE(calls, 6);
        QVERIFY(QDir(frames.path()).isEmpty());
    }

    void theDecoderReadsSmallJpegsOfARealClip()
    {
        test::TempDir media;
        const QString clip = test::makeTestClip(media.path(), u"clip.mp4"_s, 4.0);
        QVERIFY(!clip.isEmpty());
        const QString frameDir = media.filePath(u"frames"_s);
        QVERIFY(QDir().mkpath(frameDir));
        const project::EDL cut = cuts::decoded(cuts::document(Json::array(
            {segment(true, 0, 1, {0, 1}), segment(false, 1, 3, nullptr), segment(true, 3, 4, {2, 3})})));
        const QList<cut::VisionPause> sent =
            test::await(JudgeKeyframes::sampleFrames({pause(1, 3)}, clip, frameDir, cut));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().frameURLs.size(), 3);
        QCOMPARE(sent.first().transcriptContext, u"1.0s 3.0s"_s);
        for (int i = 0; i < 3; ++i) {
            const QString path = QDir(frameDir).filePath(u"1000-3000-%1.jpg"_s.arg(i));
            QCOMPARE(sent.first().frameURLs[i], QUrl::fromLocalFile(path));
            // Decoding the whole image proves more than the two leading JPEG bytes checked below,
            // and gives the size for the 640 by 360 limit.
            const cv::Mat image = cv::imread(QFile::encodeName(path).toStdString());
            QVERIFY(!image.empty());
            QVERIFY(image.cols <= 640 && image.rows <= 360);
            QVERIFY(test::readFile(path).startsWith("\xff\xd8"));
        }
    }

    void leftoverFrameFoldersOfThisUserAreSwept()
    {
        test::TempDir base;
        const QString old = base.filePath(JudgeKeyframes::frameFolderPrefix() + u"OLD"_s);
        const QString fresh = base.filePath(JudgeKeyframes::frameFolderPrefix() + u"NEW"_s);
        const QString other = base.filePath(u"lumvarde-translate-OLD"_s);
        for (const QString &folder : {old, fresh, other})
            QVERIFY(test::writeFile(folder + u"/a.jpg"_s, "x"));
        // The link has the right prefix but points at a folder that must survive. The sweep must
        // neither count it nor delete through it.
        const QString link = base.filePath(JudgeKeyframes::frameFolderPrefix() + u"LINK"_s);
        QVERIFY(QFile::link(other, link));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const struct utimbuf hourAgo
        {
            now.toSecsSinceEpoch() - 3600, now.toSecsSinceEpoch() - 3600
        };
        // The times are set last because creating a file inside a folder renews that folder's
        // modification time. At 3600 s both folders exceed the 600 s limit, so only the prefix
        // saves the second one.
        for (const QString &folder : {old, other})
            QCOMPARE(::utime(QFile::encodeName(folder).constData(), &hourAgo), 0);
        QCOMPARE(JudgeKeyframes::removeLeftoverFrameFolders(base.path(), 600, now), 1);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(fresh));
        QVERIFY(QFileInfo::exists(other + u"/a.jpg"_s));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
LUMVARDE_TEST(JudgeKeyframesTest)
#include "JudgeKeyframesTest.moc"
