/*
 * Scores the largest face of each candidate picture against the largest face of a reference
 * portrait and sorts the candidates by that score. analyse() reduces a picture to a print and,
 * when landmarks are found, a set of proportions; rank() does this once for the reference and then
 * for one candidate after another. A problem with the reference ends the ranking, as there is
 * nothing to compare with, whereas a candidate that cannot be read or analysed stays in the list
 * with score 0. rankOnWorker() runs the same work on a pool thread, and isInconclusive() judges
 * the finished list.
 */
#include "thumbnails/ThumbnailFaceGate.h"

#include "support/CrashReporter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails {

namespace {

using thumbnails::FaceGeometry;
using thumbnails::FaceModels;
using thumbnails::FeaturePrint;
using Failure = ThumbnailFaceGate::Failure;

// What the gate knows of the main face of one picture.
struct PictureFace
{
    FeaturePrint print;
    // The reference's print of its face mirrored: an image service may hand the portrait back
    // the other way round, and the print of a texture is not the print of its mirror image.
    FeaturePrint mirroredPrint;
    // Stays empty when no landmarks were located; the score then rests on the print alone.
    std::optional<FaceGeometry> geometry;
};

QString faceGateReason(const char *text)
{
    return QCoreApplication::translate("ThumbnailFaceGate", text, "Thumbnail face gate failure reason");
}

// The print and the proportions of the largest face. A face that is found but cannot be described
// fails like a detector error; no face is noFaceInReference (the caller words it for its side).
std::variant<PictureFace, Failure> analyse(const QImage &picture, const FaceModels &models,
                                           bool withMirror = false)
{
    try {
        // Checked before the search, so that a detector that did not load is reported as a failed
        // check and not as a picture without a face.
        if (!models.faces->isLoaded())
            return Failure::faceCheckFailed(faceGateReason("Face detector could not be loaded"));
        const cv::Mat grey = thumbnails::toGrey(picture);
        const std::optional<cv::Rect> face =
            thumbnails::largestFace(thumbnails::detectFaces(*models.faces, grey));
        if (!face)
            return Failure::noFaceInReference();
        // Missing landmarks do not stop the analysis: the print is still made, from the face box
        // without them.
        const std::optional<thumbnails::FaceLandmarks> landmarks = models.landmarks->locate(grey, *face);
        PictureFace result;
        result.print = thumbnails::featurePrint(grey, *face, landmarks);
        if (result.print.empty())
            return Failure::faceCheckFailed(faceGateReason("No feature print produced"));
        // Only the reference needs the second print: comparing each candidate with both covers
        // either orientation and costs one extra print in total.
        if (withMirror)
            result.mirroredPrint = thumbnails::featurePrint(grey, *face, landmarks, true);
        if (landmarks)
            result.geometry = thumbnails::faceGeometry(*landmarks, *face);
        return result;
    } catch (const cv::Exception &error) {
        // cv::Exception derives from std::exception, so its handler has to come first. `err` holds
        // the bare description, without the source position that what() adds.
        return Failure::faceCheckFailed(QString::fromStdString(error.err));
    } catch (const std::exception &error) {
        return Failure::faceCheckFailed(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace

QString ThumbnailFaceGate::Failure::message() const
{
    static constexpr TextRow texts[] = {
        {Kind::unreadableReference,
         QT_TRANSLATE_NOOP3("ThumbnailFaceGate",
                            "Reference portrait could not be read (%1): candidates shown unranked.",
                            "Thumbnail face gate failure")},
        {Kind::faceCheckFailed,
         QT_TRANSLATE_NOOP3("ThumbnailFaceGate", "Face check failed (%1): candidates shown unranked.",
                            "Thumbnail face gate failure")},
        {Kind::noFaceInReference,
         QT_TRANSLATE_NOOP3("ThumbnailFaceGate",
                            "No face found in the reference portrait: candidates shown unranked.",
                            "Thumbnail face gate failure")},
        {Kind::noCandidates,
         QT_TRANSLATE_NOOP3("ThumbnailFaceGate", "No candidates to check.", "Thumbnail face gate failure")},
    };
    // Evaluated at compile time: keep the rows in the order of FailureKind when a kind is added.
    static_assert(inKindOrder(texts));
    return textFrom("ThumbnailFaceGate", texts);
}

std::optional<double> ThumbnailFaceGate::printScore(float distance)
{
    // A distance that is not a number or infinite is no comparison at all: it must not pass for a
    // perfect match.
    if (!std::isfinite(distance) || distance < 0)
        return std::nullopt;
    if (distance == 0)
        return 1.0;
    // Falls steadily and never reaches 0: a distance of 0.5 gives 0.67 and a distance of 1 gives
    // 0.5.
    return 1.0 / (1.0 + double(distance));
}

double ThumbnailFaceGate::combinedScore(double printScore, std::optional<double> geometry)
{
    if (!geometry)
        return printScore;
    // Both measures must be good for a high score: 0.9 with 0.4 gives 0.6, and a geometry of 0
    // gives 0. Negative values are raised to 0 first, since the root of a negative number is not a
    // number and would upset the sorting in rank().
    return std::sqrt(printScore * std::max(*geometry, 0.0));
}

ThumbnailFaceGate::Outcome ThumbnailFaceGate::rank(const QStringList &candidates, const QString &reference,
                                                   const FaceModels &models)
{
    if (candidates.isEmpty())
        return Failure::noCandidates();
    const QImage referencePicture = thumbnails::loadPicture(reference);
    if (referencePicture.isNull())
        return Failure::unreadableReference(QFileInfo(reference).fileName());
    // Analysed once, with the mirrored print, before any candidate is loaded, so an unusable
    // reference costs no further work.
    std::variant<PictureFace, Failure> referenceFace = analyse(referencePicture, models, true);
    if (const auto *failure = std::get_if<Failure>(&referenceFace))
        return *failure;
    const PictureFace &wanted = std::get<PictureFace>(referenceFace);

    QList<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (const QString &candidate : candidates) {
        Ranked entry;
        entry.path = candidate;
        const QImage picture = thumbnails::loadPicture(candidate);
        // The entry keeps its path with score 0 and no face, so the caller still gets every
        // candidate back.
        if (picture.isNull()) {
            ranked << entry;
            continue;
        }
        const std::variant<PictureFace, Failure> face = analyse(picture, models);
        // Null both for a picture without a face and for a failed analysis; the reason is dropped,
        // and neither stops the ranking.
        const auto *found = std::get_if<PictureFace>(&face);
        if (!found) {
            ranked << entry;
            continue;
        }
        entry.hasFace = true;
        // The smaller of the plain and the mirrored distance counts: 0.9 and 0.4 give 0.4, a print
        // score of about 0.71. If only one comparison gives a distance, that one is used.
        std::optional<float> distance = thumbnails::featurePrintDistance(found->print, wanted.print);
        if (const std::optional<float> mirrored =
                thumbnails::featurePrintDistance(found->print, wanted.mirroredPrint);
            mirrored && (!distance || *mirrored < *distance))
            distance = mirrored;
        // Without a usable distance the entry keeps score 0 and no geometry, although hasFace is
        // already true.
        const std::optional<double> print = distance ? printScore(*distance) : std::nullopt;
        if (print) {
            entry.geometry = thumbnails::geometrySimilarity(found->geometry, wanted.geometry);
            entry.score = combinedScore(*print, entry.geometry);
        }
        ranked << entry;
    }
    // Stable, so candidates with equal scores, among them those left at 0, stay in the order in
    // which they were given.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked &a, const Ranked &b) { return a.score > b.score; });
    return ranked;
}

QCoro::Task<ThumbnailFaceGate::Outcome> ThumbnailFaceGate::rankOnWorker(QStringList candidates,
                                                                        QString reference)
{
    // The worker gets its own copies of the list and the path, and rank() uses its default models
    // there. Awaiting the future suspends this coroutine instead of blocking the calling thread.
    QFuture<Outcome> ranking = QtConcurrent::run([candidates, reference] {
        support::CrashReporter::prepareThread();
        return rank(candidates, reference);
    });
    co_return co_await ranking;
}

bool ThumbnailFaceGate::isInconclusive(const QList<Ranked> &ranked)
{
    // A high score without a geometry does not count: a print score of 0.9 alone still leaves the
    // list inconclusive. With a perfect geometry of 1, a print score of 0.36 is about enough, as
    // its root is 0.6.
    return std::none_of(ranked.begin(), ranked.end(),
                        [](const Ranked &entry) { return entry.score >= 0.6 && entry.geometry.has_value(); });
}

} // namespace lumvarde::thumbnails
