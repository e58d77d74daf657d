#pragma once

#include "support/KindedError.h"
#include "thumbnails/FaceAnalysis.h"

#include <QString>

#include <QCoroTask>

#include <opencv2/core.hpp>

#include <variant>

namespace lumvarde::thumbnails {

// Cuts the person out of the user's reference portrait, so the safe-mode thumbnail shows the real,
// unaltered face on a new background. The person is segmented on the device (grabCut seeded from
// the face grown to head and shoulders; no face means no person) and written as a transparent PNG
// of the portrait's size: the person keeps the portrait's pixels, soft edges get partial alpha,
// everything else is fully transparent (and black, so nothing of it stays in the file).
//
// The safe-mode run calls cutoutOnWorker() and awaits it; every failure is soft (the run goes on
// without a cut-out and shows the message). Nothing is logged here.
class PortraitCutout
{
public:
    enum class FailureKind { unreadableImage, visionFailed, writeFailed, noPersonDetected };

    class Failure : public support::KindedError<FailureKind>
    {
    public:
        using Kind = FailureKind;

        static Failure unreadableImage(const QString &fileName) { return {Kind::unreadableImage, fileName}; }
        static Failure visionFailed(const QString &reason) { return {Kind::visionFailed, reason}; }
        static Failure writeFailed(const QString &reason) { return {Kind::writeFailed, reason}; }
        static Failure noPersonDetected() { return {Kind::noPersonDetected, {}}; }

        [[nodiscard]] QString message() const;

    private:
        using KindedError::KindedError;
    };

    // The written file (the `out` that was passed), or why there is none.
    using Outcome = std::variant<QString, Failure>;

    // Cuts the person out of `portrait` into `out`. Blocks on the segmentation: call it off the
    // GUI thread. Never throws.
    [[nodiscard]] static Outcome cutout(const QString &portrait, const QString &out,
                                        const thumbnails::FaceModels &models = {});
    // cutout() on a worker thread, awaited.
    [[nodiscard]] static QCoro::Task<Outcome> cutoutOnWorker(QString portrait, QString out);

    // The share of a person mask (8-bit, 255 = person) that is covered, as its mean value rounded
    // to a byte and divided by 255: a mean of 2/255 is below the one per cent a person needs,
    // 3/255 is not.
    [[nodiscard]] static float meanCoverage(const cv::Mat &mask);

    // The person mask (8-bit, 255 = person, soft edges) of a BGR picture whose main face is `face`,
    // the picture's size.
    [[nodiscard]] static cv::Mat personMask(const cv::Mat &bgr, const cv::Rect &face);
};

} // namespace lumvarde::thumbnails
