/*
 * Checks how candidate pictures are ranked by their likeness to a reference portrait, and the
 * small calculations behind that ranking. The picture tests run the real face models on two
 * fixtures, a person and a cat, and on altered copies saved to a temporary folder. The remaining
 * tests feed fixed numbers or rectangles to the scoring, the confidence rule and the face box
 * helpers. An outcome is either a ranked list or a failure with a message, and most tests unwrap
 * it through one helper. The models are shared between threads, so rankings are also run side by
 * side and compared with a lone one.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "ThumbnailFixtures.h"

#include "thumbnails/ThumbnailFaceGate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/core/utility.hpp>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace Qt::StringLiterals;
namespace thumbs = lumvarde::test::thumbs;
using Ranked = thumbnails::ThumbnailFaceGate::Ranked;
using Failure = thumbnails::ThumbnailFaceGate::Failure;

namespace {

// Unwraps a successful outcome. On a failure it logs the message and returns an empty list, so
// callers check the size before they index into the result; the log then tells why the size was
// wrong.
QList<Ranked> rankedOrFail(const thumbnails::ThumbnailFaceGate::Outcome &outcome)
{
    if (const auto *failure = std::get_if<Failure>(&outcome)) {
        qWarning() << "ranking failed:" << failure->message();
        return {};
    }
    return std::get<QList<Ranked>>(outcome);
}

// Builds an entry with a face but no path, since the confidence rule is tested here on score and
// geometry alone.
Ranked entry(double score, std::optional<double> geometry)
{
    Ranked ranked;
    ranked.score = score;
    ranked.hasFace = true;
    ranked.geometry = geometry;
    return ranked;
}

} // namespace

class FaceGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The references are either absolute fixture paths or names relative to a folder that does not
    // exist yet when the table is built; the test itself completes them.
    void failuresLeaveTheCandidatesUnranked_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("withCandidates");
        QTest::addColumn<QString>("message");
        QTest::newRow("no candidates") << thumbs::astronaut() << false << u"No candidates to check."_s;
        QTest::newRow("text file")
            << u"notes.txt"_s << true
            << u"Reference portrait could not be read (notes.txt): candidates shown unranked."_s;
        // The message names the file without its folder: "gone/portrait.png" is reported as
        // "portrait.png".
        QTest::newRow("missing file")
            << u"gone/portrait.png"_s << true
            << u"Reference portrait could not be read (portrait.png): candidates shown "
               u"unranked."_s;
        // The cat picture can be read but holds no human face, so it reaches the step after
        // loading and gets a different message from the unreadable files.
        QTest::newRow("cat") << thumbs::chelsea() << true
                             << u"No face found in the reference portrait: candidates shown unranked."_s;
    }

    void failuresLeaveTheCandidatesUnranked()
    {
        QFETCH(QString, reference);
        QFETCH(bool, withCandidates);
        QFETCH(QString, message);
        const test::TempDir dir;
        // Completes relative names inside this run's temporary folder; fixture paths start with a
        // slash and stay as they are.
        if (!reference.startsWith(u'/'))
            reference = dir.filePath(reference);
        // Writes a file for the text row alone, so the reference of the "missing file" row really
        // does not exist.
        if (reference.endsWith(u".txt"_s))
            QVERIFY(test::writeFile(reference, "Remember the milk.\n"));
        const QStringList candidates = withCandidates ? QStringList{thumbs::astronaut()} : QStringList{};

        const thumbnails::ThumbnailFaceGate::Outcome outcome =
            thumbnails::ThumbnailFaceGate::rank(candidates, reference);
        // Must come before std::get, which throws when the outcome holds a ranked list instead.
        QVERIFY(std::holds_alternative<Failure>(outcome));
        QCOMPARE(std::get<Failure>(outcome).message(), message);
    }

    // The cat is passed first, so its last place in the result can come from the scores and not
    // from the input order. A candidate without a face stays in the list with score 0 and no
    // geometry.
    void theSameFaceOutranksTheCat()
    {
        const test::TempDir dir;
        const QImage astronaut(thumbs::astronaut());
        const QString darker = thumbs::saved(thumbs::darker(astronaut, 0.8), dir.filePath(u"darker.png"_s));
        const QString larger = thumbs::saved(thumbs::scaledBy(astronaut, 2.0), dir.filePath(u"larger.png"_s));
        QVERIFY(!darker.isEmpty() && !larger.isEmpty());

        const QList<Ranked> ranked = rankedOrFail(
            thumbnails::ThumbnailFaceGate::rank({thumbs::chelsea(), darker, larger}, thumbs::astronaut()));
        QCOMPARE(ranked.size(), 3);
        QCOMPARE(ranked.last().path, thumbs::chelsea());
        QCOMPARE(ranked.last().score, 0.0);
        QVERIFY(!ranked.last().hasFace);
        QCOMPARE(ranked.last().geometry, std::nullopt);
        // The darker and the larger copy may come in either order; what counts is that both show a
        // face, have a geometry and score at least 0.6, the lowest score that makes a ranking
        // conclusive.
        for (const Ranked &variant : ranked.first(2)) {
            QVERIFY(variant.hasFace);
            QVERIFY2(variant.geometry.has_value(), qPrintable(variant.path));
            QVERIFY2(variant.score >= 0.6,
                     qPrintable(u"%1 scored %2"_s.arg(variant.path).arg(variant.score)));
        }
        QVERIFY(!thumbnails::ThumbnailFaceGate::isInconclusive(ranked));
    }

    // The portrait itself, as an image service hands it back in a thumbnail: the face check must
    // recognise it, whichever way it was turned or coloured.
    void copiesOfThePortraitPassTheFaceCheck_data()
    {
        QTest::addColumn<thumbs::Copy>("copy");
        QTest::newRow("as it is") << thumbs::Copy::same;
        QTest::newRow("mirrored") << thumbs::Copy::mirrored;
        QTest::newRow("tinted") << thumbs::Copy::tinted;
        QTest::newRow("grey") << thumbs::Copy::grey;
    }

    void copiesOfThePortraitPassTheFaceCheck()
    {
        QFETCH(thumbs::Copy, copy);
        const test::TempDir dir;
        const QString candidate = thumbs::saved(thumbs::standInCopy(QImage(thumbs::astronaut()), copy),
                                                dir.filePath(u"copy.png"_s));
        QVERIFY(!candidate.isEmpty());

        const QList<Ranked> ranked =
            rankedOrFail(thumbnails::ThumbnailFaceGate::rank({candidate}, thumbs::astronaut()));
        QCOMPARE(ranked.size(), 1);
        QVERIFY(ranked[0].hasFace);
        QVERIFY(ranked[0].geometry.has_value());
        // The bar is 0.7 here, above the 0.6 that makes a ranking conclusive, so a plain copy has
        // to pass with some room.
        QVERIFY2(ranked[0].score >= 0.7, qPrintable(QString::number(ranked[0].score)));
        QVERIFY(!thumbnails::ThumbnailFaceGate::isInconclusive(ranked));
    }

    // Two identical files must tie and keep their input order. They are passed as b.png before
    // a.png, so a sort that broke ties by path would swap them and fail.
    void equalScoresKeepTheirOrder()
    {
        const test::TempDir dir;
        const QString second = dir.filePath(u"b.png"_s);
        const QString first = dir.filePath(u"a.png"_s);
        QVERIFY(QFile::copy(thumbs::astronaut(), second));
        QVERIFY(QFile::copy(thumbs::astronaut(), first));
        const QString unreadable = dir.filePath(u"broken.png"_s);
        QVERIFY(test::writeFile(unreadable, "not a picture"));

        const QList<Ranked> ranked = rankedOrFail(
            thumbnails::ThumbnailFaceGate::rank({unreadable, second, first}, thumbs::astronaut()));
        QCOMPARE(ranked.size(), 3);
        QCOMPARE(ranked[0].path, second);
        QCOMPARE(ranked[1].path, first);
        QCOMPARE(ranked[0].score, ranked[1].score);
        // The same picture as the reference is a distance of 0: a perfect print score.
        QCOMPARE(ranked[0].score, 1.0);
        // An unreadable candidate does not fail the ranking: it is listed last, as a picture
        // without a face, even though it was passed first.
        QCOMPARE(ranked[2], (Ranked{unreadable, 0.0, false, std::nullopt}));
    }

    // Without landmarks the face is still found and scored by its print alone, here a perfect 1.0.
    // The ranking is inconclusive all the same, because a score without a geometry does not count
    // as confident.
    void withoutTheLandmarkModelNoCandidateHasAGeometry()
    {
        const thumbnails::LandmarkModel missing(u"/nonexistent/shape_predictor_68_face_landmarks.dat"_s);
        thumbnails::FaceModels models;
        // The models hold a plain pointer, so the landmark model must outlive both rankings.
        // Sharing one instance between them is also what lets the second call show that the
        // warning is not repeated.
        models.landmarks = &missing;
        const QRegularExpression loadWarning(u"face landmark model could not be loaded"_s);

        // Besides keeping the expected warning out of the log, this fails the test if the warning
        // does not appear.
        QTest::ignoreMessage(QtWarningMsg, loadWarning);
        const QList<Ranked> first = rankedOrFail(
            thumbnails::ThumbnailFaceGate::rank({thumbs::astronaut()}, thumbs::astronaut(), models));
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].geometry, std::nullopt);
        QVERIFY(first[0].hasFace);
        QCOMPARE(first[0].score, 1.0);
        QVERIFY(thumbnails::ThumbnailFaceGate::isInconclusive(first));

        // Logged once per model, not once per picture.
        QTest::failOnWarning(loadWarning);
        const QList<Ranked> again = rankedOrFail(
            thumbnails::ThumbnailFaceGate::rank({thumbs::astronaut()}, thumbs::astronaut(), models));
        QCOMPARE(again, first);
    }

    // The expected scores follow 1 / (1 + distance): 0 gives 1, 1 gives 0.5 and 3 gives 0.25. The
    // largest finite float is still a distance, and its score is so close to 0 that it passes the
    // tolerance.
    void printScores_data()
    {
        QTest::addColumn<float>("distance");
        QTest::addColumn<std::optional<double>>("score");
        QTest::newRow("identical") << 0.0f << std::optional<double>(1.0);
        QTest::newRow("one") << 1.0f << std::optional<double>(0.5);
        QTest::newRow("three") << 3.0f << std::optional<double>(0.25);
        QTest::newRow("largest finite") << std::numeric_limits<float>::max() << std::optional<double>(0.0);
        // Not a distance: no comparison, never a perfect match.
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << std::optional<double>();
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << std::optional<double>();
        QTest::newRow("negative") << -1.0f << std::optional<double>();
    }

    void printScores()
    {
        QFETCH(float, distance);
        QFETCH(std::optional<double>, score);
        const std::optional<double> actual = thumbnails::ThumbnailFaceGate::printScore(distance);
        // Compares presence first: a mismatch ends the test here, so the dereference below is
        // reached with both values set.
        QCOMPARE(actual.has_value(), score.has_value());
        if (score)
            QVERIFY(std::abs(*actual - *score) < 1e-9);
    }

    // The combined score is the square root of the product: 0.9 and 0.4 give sqrt(0.36) = 0.6. A
    // missing geometry leaves the print score unchanged, and a negative one counts as 0, where the
    // root of a negative product would be no number.
    void scoresCombineAsTheGeometricMean()
    {
        QCOMPARE(thumbnails::ThumbnailFaceGate::combinedScore(0.5, std::nullopt), 0.5);
        QCOMPARE(thumbnails::ThumbnailFaceGate::combinedScore(0.5, 0.5), 0.5);
        QCOMPARE(thumbnails::ThumbnailFaceGate::combinedScore(0.9, 0.4), 0.6);
        QCOMPARE(thumbnails::ThumbnailFaceGate::combinedScore(0.9, -0.2), 0.0);
    }

    // A list is conclusive as soon as one entry has both a geometry and a score of at least 0.6.
    // In the second row neither entry qualifies: 0.9 lacks the geometry and 0.59 is just too low.
    // An empty list is inconclusive.
    void inconclusiveLists_data()
    {
        QTest::addColumn<QList<Ranked>>("ranked");
        QTest::addColumn<bool>("inconclusive");
        QTest::newRow("empty") << QList<Ranked>{} << true;
        QTest::newRow("0.59 with geometry, 0.9 without")
            << QList<Ranked>{entry(0.9, std::nullopt), entry(0.59, 0.8)} << true;
        // The limit itself counts as confident.
        QTest::newRow("0.6 with geometry") << QList<Ranked>{entry(0.6, 0.7)} << false;
        QTest::newRow("one confident among weak")
            << QList<Ranked>{entry(0.2, 0.3), entry(0.75, 0.9)} << false;
    }

    void inconclusiveLists()
    {
        QFETCH(QList<Ranked>, ranked);
        QFETCH(bool, inconclusive);
        QCOMPARE(thumbnails::ThumbnailFaceGate::isInconclusive(ranked), inconclusive);
    }

    // The box grows by 30 % of its size on each side and is then cut to the 100 x 100 picture. In
    // the middle, a width of 20 gains 6 left and right, so x goes from 40 to 34 and the width to
    // 32. At the top left corner the left 6 and upper 3 are cut off, which leaves 26 x 13.
    void faceBoxesGrowInsideThePicture_data()
    {
        QTest::addColumn<QRect>("face");
        QTest::addColumn<QRect>("grown");
        QTest::newRow("middle") << QRect(40, 40, 20, 10) << QRect(34, 37, 32, 16);
        QTest::newRow("top left edge") << QRect(0, 0, 20, 10) << QRect(0, 0, 26, 13);
        QTest::newRow("bottom right edge") << QRect(80, 90, 20, 10) << QRect(74, 87, 26, 13);
        // Nothing of this box lies in the picture, so cutting would leave an empty rectangle; the
        // original box is returned instead.
        QTest::newRow("outside") << QRect(200, 200, 10, 10) << QRect(200, 200, 10, 10);
    }

    void faceBoxesGrowInsideThePicture()
    {
        QFETCH(QRect, face);
        QFETCH(QRect, grown);
        const cv::Rect actual = thumbnails::grownFaceRect(
            cv::Rect(face.x(), face.y(), face.width(), face.height()), cv::Size(100, 100));
        QCOMPARE(QRect(actual.x, actual.y, actual.width, actual.height), grown);
    }

    // The areas are 25, 100 and 100. The two largest tie despite their different shapes, and the
    // earlier one, at x = 50, must win. An empty list gives no face.
    void theFirstOfEqualFacesIsTheLargest()
    {
        QCOMPARE(thumbnails::largestFace({}), std::nullopt);
        const std::optional<cv::Rect> face =
            thumbnails::largestFace({cv::Rect(0, 0, 5, 5), cv::Rect(50, 0, 20, 5), cv::Rect(5, 5, 5, 20)});
        QVERIFY(face.has_value());
        QCOMPARE(face->x, 50);
    }

    // Runs the ranking through its asynchronous entry point and waits for the result. The cat is
    // passed first again, so the order proves that the pictures were really ranked.
    void rankingOnAWorkerIsAwaited()
    {
        const thumbnails::ThumbnailFaceGate::Outcome outcome =
            test::await(thumbnails::ThumbnailFaceGate::rankOnWorker({thumbs::chelsea(), thumbs::astronaut()},
                                                                    thumbs::astronaut()));
        const QList<Ranked> ranked = rankedOrFail(outcome);
        QCOMPARE(ranked.size(), 2);
        QCOMPARE(ranked[0].path, thumbs::astronaut());
        QCOMPARE(ranked[1].path, thumbs::chelsea());
    }

    void rankingsOnSeveralWorkersAtOnceAgree()
    {
        // The models are shared by every thread; concurrent rankings must not disturb each other.
        const QStringList candidates{thumbs::chelsea(), thumbs::astronaut()};
        // A ranking with nothing running beside it serves as the yardstick for the concurrent
        // ones.
        const QList<Ranked> alone =
            rankedOrFail(thumbnails::ThumbnailFaceGate::rank(candidates, thumbs::astronaut()));
        QList<QFuture<thumbnails::ThumbnailFaceGate::Outcome>> running;
        for (int i = 0; i < 4; ++i)
            running << QtConcurrent::run([candidates] {
                return thumbnails::ThumbnailFaceGate::rank(candidates, thumbs::astronaut());
            });
        // Asking for a result blocks until that ranking has finished. The lists are compared as a
        // whole, so a score that shifts under concurrency fails even if the order is right.
        for (QFuture<thumbnails::ThumbnailFaceGate::Outcome> &future : running)
            QCOMPARE(rankedOrFail(future.result()), alone);
    }

    // Not a limit, a figure: ranking four thumbnail-sized candidates on one core, beside the floor of
    // only decoding the same five pictures.
    void rankingSpeedOnOneCore()
    {
        const test::TempDir dir;
        const QImage astronaut(thumbs::astronaut());
        const QStringList candidates{
            thumbs::saved(thumbs::onCanvas(astronaut, 600), dir.filePath(u"c1.png"_s)),
            thumbs::saved(thumbs::onCanvas(thumbs::darker(astronaut, 0.8), 500), dir.filePath(u"c2.png"_s)),
            thumbs::saved(thumbs::onCanvas(QImage(thumbs::chelsea()), 600), dir.filePath(u"c3.png"_s)),
            thumbs::saved(thumbs::onCanvas(astronaut, 360, QColor(90, 30, 30)), dir.filePath(u"c4.png"_s)),
        };
        const QString reference =
            thumbs::saved(thumbs::onCanvas(astronaut, 700), dir.filePath(u"reference.png"_s));
        // Loads the models, so the figure is the ranking's own.
        (void)thumbnails::ThumbnailFaceGate::rank({thumbs::astronaut()}, thumbs::astronaut());

        // OpenCV's thread count applies to the whole process, so the current value is kept to be
        // set again after the timing.
        const int threads = cv::getNumThreads();
        cv::setNumThreads(1);
        // Times the bare decoding of the four candidates and the reference, work the ranking also
        // has to do, so the two figures can be set against each other.
        QElapsedTimer floorTimer;
        floorTimer.start();
        for (const QString &path : candidates + QStringList{reference})
            QVERIFY(!QImage(path).isNull());
        const qint64 floorMs = floorTimer.elapsed();
        QElapsedTimer timer;
        timer.start();
        const QList<Ranked> ranked = rankedOrFail(thumbnails::ThumbnailFaceGate::rank(candidates, reference));
        const qint64 rankMs = timer.elapsed();
        cv::setNumThreads(threads);

        QCOMPARE(ranked.size(), 4);
        QVERIFY(!thumbnails::ThumbnailFaceGate::isInconclusive(ranked));
        // The ratio divides by at least 1 ms, as the decoding time could round down to 0.
        qInfo().noquote()
            << u"ranking 4 candidates of 1280x720 on one core: %1 ms (decoding them alone: %2 ms, "
               u"ratio %3)"_s.arg(rankMs)
                   .arg(floorMs)
                   .arg(double(rankMs) / std::max<qint64>(1, floorMs), 0, 'f', 1);
    }
};

LUMVARDE_TEST(FaceGateTest)
#include "FaceGateTest.moc"
