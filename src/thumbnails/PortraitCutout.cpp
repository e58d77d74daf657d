#include "thumbnails/PortraitCutout.h"

#include "support/CrashReporter.h"
#include "thumbnails/PictureFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails {

namespace {

// The segmentation works on the portrait at this size at most: grabCut's cost grows with the
// pixels, and the mask is scaled back up with soft edges anyway.
constexpr int kSegmentationLongSide = 480;
constexpr int kGrabCutIterations = 4;

QString cutoutReason(const char *text)
{
    return QCoreApplication::translate("PortraitCutout", text, "Portrait cutout failure reason");
}

cv::Rect scaled(const cv::Rect &box, double scale)
{
    return cv::Rect(int(std::lround(box.x * scale)), int(std::lround(box.y * scale)),
                    std::max(1, int(std::lround(box.width * scale))),
                    std::max(1, int(std::lround(box.height * scale))));
}

cv::Rect rectFrom(double left, double top, double right, double bottom, const cv::Size &extent)
{
    const cv::Rect box(int(std::lround(left)), int(std::lround(top)), int(std::lround(right - left)),
                       int(std::lround(bottom - top)));
    return box & cv::Rect(0, 0, extent.width, extent.height);
}

} // namespace

QString PortraitCutout::Failure::message() const
{
    static constexpr TextRow texts[] = {
        {Kind::unreadableImage,
         QT_TRANSLATE_NOOP3("PortraitCutout", "Portrait could not be read (%1): thumbnail without cutout.",
                            "Portrait cutout failure")},
        {Kind::visionFailed,
         QT_TRANSLATE_NOOP3("PortraitCutout", "Cutout failed (%1): thumbnail without cutout.",
                            "Portrait cutout failure")},
        {Kind::writeFailed,
         QT_TRANSLATE_NOOP3("PortraitCutout", "Cutout could not be saved (%1): thumbnail without cutout.",
                            "Portrait cutout failure")},
        {Kind::noPersonDetected,
         QT_TRANSLATE_NOOP3("PortraitCutout", "No person detected in the portrait: thumbnail without cutout.",
                            "Portrait cutout failure")},
    };
    static_assert(inKindOrder(texts));
    return textFrom("PortraitCutout", texts);
}

float PortraitCutout::meanCoverage(const cv::Mat &mask)
{
    if (mask.empty())
        return 0;
    // Read back as one averaged byte, as a one-pixel rendering of the mask would give it.
    const double mean = cv::mean(mask)[0];
    const int byte = std::clamp(int(std::lround(mean)), 0, 255);
    return float(byte) / 255.0f;
}

cv::Mat PortraitCutout::personMask(const cv::Mat &bgr, const cv::Rect &face)
{
    const auto [work, scale] = thumbnails::downscaled(bgr, kSegmentationLongSide);
    const cv::Size size = work.size();
    const cv::Rect f = scaled(face, scale) & cv::Rect(0, 0, size.width, size.height);
    const double cx = f.x + f.width / 2.0;

    // Seeds: the head and shoulders below the face are probably the person, the rest certainly not;
    // beside the head above the shoulders is probably background; the face and the chest right
    // below it certainly belong to the person.
    cv::Mat seeds(size, CV_8UC1, cv::Scalar(cv::GC_BGD));
    const cv::Rect bust =
        rectFrom(cx - 1.5 * f.width, f.y - 0.5 * f.height, cx + 1.5 * f.width, size.height, size);
    seeds(bust).setTo(cv::GC_PR_FGD);
    const double shoulders = f.y + 1.1 * f.height;
    const cv::Rect besideLeft = rectFrom(bust.x, bust.y, f.x - 0.15 * f.width, shoulders, size);
    const cv::Rect besideRight = rectFrom(f.x + 1.15 * f.width, bust.y, bust.x + bust.width, shoulders, size);
    if (besideLeft.area() > 0)
        seeds(besideLeft).setTo(cv::GC_PR_BGD);
    if (besideRight.area() > 0)
        seeds(besideRight).setTo(cv::GC_PR_BGD);
    const cv::Rect chest =
        rectFrom(cx - 0.3 * f.width, f.y + 1.25 * f.height, cx + 0.3 * f.width, f.y + 2.2 * f.height, size);
    if (chest.area() > 0)
        seeds(chest).setTo(cv::GC_FGD);
    cv::ellipse(seeds, cv::Point(int(std::lround(cx)), f.y + f.height / 2),
                cv::Size(std::max(1, int(0.35 * f.width)), std::max(1, int(0.45 * f.height))), 0, 0, 360,
                cv::Scalar(cv::GC_FGD), cv::FILLED);
    // grabCut learns both sides from the seeds; a face that fills the whole portrait leaves no
    // background to learn from, so the outermost rows and columns stand in for it.
    const cv::Mat background = (seeds == cv::GC_BGD) | (seeds == cv::GC_PR_BGD);
    if (cv::countNonZero(background) == 0) {
        cv::rectangle(seeds, cv::Rect(0, 0, size.width, size.height), cv::Scalar(cv::GC_PR_BGD), 1);
        cv::ellipse(seeds, cv::Point(int(std::lround(cx)), f.y + f.height / 2),
                    cv::Size(std::max(1, int(0.35 * f.width)), std::max(1, int(0.45 * f.height))), 0, 0, 360,
                    cv::Scalar(cv::GC_FGD), cv::FILLED);
    }

    cv::Mat backgroundModel;
    cv::Mat foregroundModel;
    // grabCut starts its colour models from k-means on this thread's random numbers; a fixed seed
    // makes the same portrait always give the same cut-out.
    cv::theRNG().state = 0x4C554D56;
    cv::grabCut(work, seeds, cv::Rect(), backgroundModel, foregroundModel, kGrabCutIterations,
                cv::GC_INIT_WITH_MASK);
    cv::Mat person = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);

    // Keep the part that holds the face: loose patches of similar colour elsewhere are no person.
    cv::Mat labels;
    cv::connectedComponents(person, labels, 8, CV_32S);
    const int faceLabel = labels.at<int>(std::clamp(f.y + f.height / 2, 0, size.height - 1),
                                         std::clamp(int(std::lround(cx)), 0, size.width - 1));
    if (faceLabel > 0)
        person = labels == faceLabel;

    // Soft edges, then per axis to the portrait's own size.
    cv::GaussianBlur(person, person, cv::Size(0, 0), 1.2);
    cv::Mat full;
    if (person.size() != bgr.size())
        cv::resize(person, full, bgr.size(), 0, 0, cv::INTER_LINEAR);
    else
        full = person;
    return full;
}

PortraitCutout::Outcome PortraitCutout::cutout(const QString &portrait, const QString &out,
                                               const thumbnails::FaceModels &models)
{
    const QImage picture = thumbnails::loadPicture(portrait);
    if (picture.isNull())
        return Failure::unreadableImage(QFileInfo(portrait).fileName());

    cv::Mat mask;
    try {
        if (!models.faces->isLoaded())
            return Failure::visionFailed(cutoutReason("Face detector could not be loaded"));
        const cv::Mat bgr = thumbnails::toBgr(picture);
        const std::optional<cv::Rect> face =
            thumbnails::largestFace(thumbnails::detectFaces(*models.faces, thumbnails::bgrToGrey(bgr)));
        if (!face)
            return Failure::noPersonDetected();
        mask = personMask(bgr, *face);
    } catch (const cv::Exception &error) {
        return Failure::visionFailed(QString::fromStdString(error.err));
    } catch (const std::exception &error) {
        return Failure::visionFailed(QString::fromLocal8Bit(error.what()));
    }
    if (meanCoverage(mask) < 0.01f)
        return Failure::noPersonDetected();

    QImage cut = picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < cut.height(); ++y) {
        uchar *pixel = cut.scanLine(y);
        const uchar *alpha = mask.ptr<uchar>(y);
        for (int x = 0; x < cut.width(); ++x, pixel += 4) {
            pixel[3] = alpha[x];
            if (alpha[x] == 0)
                pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    if (const std::optional<thumbnails::PictureWriteError> error = thumbnails::writeRgbaPng(cut, out)) {
        if (error->step == thumbnails::PictureWriteError::Step::encoding)
            return Failure::writeFailed(cutoutReason("PNG encoding failed"));
        return Failure::writeFailed(error->reason);
    }
    return out;
}

QCoro::Task<PortraitCutout::Outcome> PortraitCutout::cutoutOnWorker(QString portrait, QString out)
{
    QFuture<Outcome> cutting = QtConcurrent::run([portrait, out] {
        support::CrashReporter::prepareThread();
        return cutout(portrait, out);
    });
    co_return co_await cutting;
}

} // namespace lumvarde::thumbnails
