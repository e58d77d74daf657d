#include "thumbnails/FaceAnalysis.h"

#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumvarde::thumbnails {

namespace {

// Faces are searched at this size at most; a thumbnail's faces stay well above the detector's
// smallest window there, and the search stays quick on large pictures.
constexpr int kDetectionLongSide = 800;
// The face crop described by the print, and its grid of histograms.
constexpr int kPrintSide = 96;
constexpr int kPrintGrid = 6;
constexpr int kUniformPatterns = 59;

cv::Point2f centre(const FaceLandmarks &points, int first, int last)
{
    cv::Point2f sum(0, 0);
    for (int i = first; i <= last; ++i)
        sum += points[size_t(i)];
    return sum * (1.0f / float(last - first + 1));
}

double distance(const cv::Point2f &a, const cv::Point2f &b)
{
    return std::hypot(double(a.x) - double(b.x), double(a.y) - double(b.y));
}

// The uniform-pattern bin of each 8-bit LBP code: patterns with at most two 0/1 changes around the
// circle get a bin of their own (58), all others share the last.
const std::array<uint8_t, 256> &uniformBins()
{
    static const std::array<uint8_t, 256> bins = [] {
        std::array<uint8_t, 256> table{};
        uint8_t next = 0;
        for (unsigned code = 0; code < 256; ++code) {
            const unsigned rotated = ((code << 1) | (code >> 7)) & 0xFFu;
            table[code] = std::popcount(code ^ rotated) <= 2 ? next++ : uint8_t(kUniformPatterns - 1);
        }
        return table;
    }();
    return bins;
}

} // namespace

cv::Mat toBgr(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

cv::Mat bgrToGrey(const cv::Mat &bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat toGrey(const QImage &image)
{
    return bgrToGrey(toBgr(image));
}

QImage loadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<cv::Rect> largestFace(const std::vector<cv::Rect> &faces)
{
    std::optional<cv::Rect> best;
    for (const cv::Rect &face : faces) {
        if (!best || face.area() > best->area())
            best = face;
    }
    return best;
}

Downscaled downscaled(const cv::Mat &image, int longSide)
{
    const double scale = std::min(1.0, double(longSide) / double(std::max(image.cols, image.rows)));
    if (scale >= 1.0)
        return {image, 1.0};
    cv::Mat small;
    cv::resize(image, small, cv::Size(), scale, scale, cv::INTER_AREA);
    return {small, scale};
}

std::vector<cv::Rect> detectFaces(const CascadeModel &model, const cv::Mat &grey)
{
    if (grey.empty())
        return {};
    const auto [small, scale] = downscaled(grey, kDetectionLongSide);
    cv::Mat equalised;
    cv::equalizeHist(small, equalised);
    const int minSide = std::max(24, std::min(equalised.cols, equalised.rows) / 12);
    std::vector<cv::Rect> found = model.detect(equalised, cv::Size(minSide, minSide), 5);
    if (scale < 1.0) {
        for (cv::Rect &box : found) {
            box = cv::Rect(int(std::lround(box.x / scale)), int(std::lround(box.y / scale)),
                           int(std::lround(box.width / scale)), int(std::lround(box.height / scale))) &
                  cv::Rect(0, 0, grey.cols, grey.rows);
        }
    }
    return found;
}

std::optional<FaceSpan> faceSpan(const QString &path, const FaceModels &models)
{
    const QImage picture = loadPicture(path);
    if (picture.isNull() || picture.width() <= 0 || !models.faces->isLoaded())
        return std::nullopt;
    try {
        const std::optional<cv::Rect> face = largestFace(detectFaces(*models.faces, toGrey(picture)));
        if (!face)
            return std::nullopt;
        const double width = picture.width();
        return FaceSpan{face->x / width, (face->x + face->width) / width};
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

cv::Rect grownFaceRect(const cv::Rect &face, const cv::Size &extent)
{
    const double growX = 0.3 * face.width;
    const double growY = 0.3 * face.height;
    const cv::Rect2d grown(face.x - growX, face.y - growY, face.width + 2 * growX, face.height + 2 * growY);
    const cv::Rect2d clipped = grown & cv::Rect2d(0, 0, extent.width, extent.height);
    // Whole pixels inside the clipped rectangle.
    const int left = int(std::ceil(clipped.x));
    const int top = int(std::ceil(clipped.y));
    const cv::Rect rounded(left, top, int(std::floor(clipped.x + clipped.width)) - left,
                           int(std::floor(clipped.y + clipped.height)) - top);
    if (rounded.width <= 0 || rounded.height <= 0)
        return face;
    return rounded;
}

std::optional<FaceGeometry> faceGeometry(const FaceLandmarks &points, const cv::Rect &faceBox)
{
    const cv::Point2f firstEye = centre(points, 36, 41);
    const cv::Point2f secondEye = centre(points, 42, 47);
    const cv::Point2f nose = centre(points, 27, 35);
    const cv::Point2f mouth = centre(points, 48, 59);
    const double e = distance(firstEye, secondEye);
    if (!(e > 0))
        return std::nullopt;
    const cv::Point2f eyes = (firstEye + secondEye) * 0.5f;

    // The first of equal extremes, as the outer-lip points come.
    size_t leftmost = 48;
    size_t rightmost = 48;
    for (size_t i = 49; i <= 59; ++i) {
        if (points[i].x < points[leftmost].x)
            leftmost = i;
        if (points[i].x > points[rightmost].x)
            rightmost = i;
    }
    // The face's width is taken from its outline (jaw points 0 and 16) where that is wider than
    // nothing: the detector's box jitters by a tenth of its size between two pictures of one face,
    // which alone would cost a copy of the portrait its match.
    const double jaw = distance(points[0], points[16]);
    const double width = jaw > 0 ? jaw : double(faceBox.width);
    return FaceGeometry{distance(eyes, nose) / e, distance(nose, mouth) / e, distance(eyes, mouth) / e,
                        width / e, distance(points[leftmost], points[rightmost]) / e};
}

std::optional<double> geometrySimilarity(const std::optional<FaceGeometry> &candidate,
                                         const std::optional<FaceGeometry> &reference)
{
    if (!candidate || !reference)
        return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < candidate->size(); ++i)
        sum += ((*candidate)[i] - (*reference)[i]) * ((*candidate)[i] - (*reference)[i]);
    return 1.0 / (1.0 + std::sqrt(sum));
}

cv::Rect alignedFaceRect(const FaceLandmarks &points, const cv::Size &extent)
{
    cv::Point2f middle(0, 0);
    for (const cv::Point2f &point : points)
        middle += point;
    middle *= 1.0f / float(points.size());
    const double side = 1.6 * distance(points[0], points[16]);
    const cv::Rect2d square(middle.x - side / 2, middle.y - side / 2, side, side);
    const cv::Rect2d clipped = square & cv::Rect2d(0, 0, extent.width, extent.height);
    return cv::Rect(int(std::lround(clipped.x)), int(std::lround(clipped.y)), int(std::lround(clipped.width)),
                    int(std::lround(clipped.height))) &
           cv::Rect(0, 0, extent.width, extent.height);
}

FeaturePrint featurePrint(const cv::Mat &grey, const cv::Rect &face,
                          const std::optional<FaceLandmarks> &landmarks, bool mirrored)
{
    // With landmarks the crop is placed by the face itself rather than by the detector's box,
    // which wanders between two pictures of one face.
    cv::Rect crop = landmarks ? alignedFaceRect(*landmarks, grey.size()) : cv::Rect();
    if (crop.width < 8 || crop.height < 8)
        crop = grownFaceRect(face, grey.size());
    if (crop.width < 8 || crop.height < 8)
        return {};

    // Level the eyes by turning the picture about the crop's centre, then take the crop; the
    // border is repeated so a turned crop at the picture's edge has no black wedges.
    double angle = 0;
    if (landmarks) {
        const cv::Point2f firstEye = centre(*landmarks, 36, 41);
        const cv::Point2f secondEye = centre(*landmarks, 42, 47);
        angle =
            std::atan2(double(secondEye.y - firstEye.y), double(secondEye.x - firstEye.x)) * 180.0 / CV_PI;
    }
    cv::Mat cropped;
    if (std::abs(angle) > 0.5) {
        const cv::Point2f pivot(float(crop.x + crop.width / 2.0), float(crop.y + crop.height / 2.0));
        cv::Mat turn = cv::getRotationMatrix2D(pivot, angle, 1.0);
        turn.at<double>(0, 2) -= crop.x;
        turn.at<double>(1, 2) -= crop.y;
        cv::warpAffine(grey, cropped, turn, crop.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    } else {
        cropped = grey(crop);
    }
    cv::Mat sized;
    cv::resize(cropped, sized, cv::Size(kPrintSide, kPrintSide), 0, 0,
               cropped.cols > kPrintSide ? cv::INTER_AREA : cv::INTER_LINEAR);
    // A light blur first: pictures of one face at different sizes differ most in their finest grain.
    cv::GaussianBlur(sized, sized, cv::Size(3, 3), 0.8);
    if (mirrored)
        cv::flip(sized, sized, 1);

    const std::array<uint8_t, 256> &bins = uniformBins();
    const int inner = kPrintSide - 2;
    FeaturePrint print(size_t(kPrintGrid * kPrintGrid * kUniformPatterns), 0.0f);
    for (int y = 1; y <= inner; ++y) {
        const uchar *above = sized.ptr<uchar>(y - 1);
        const uchar *row = sized.ptr<uchar>(y);
        const uchar *below = sized.ptr<uchar>(y + 1);
        const int cellY = (y - 1) * kPrintGrid / inner;
        for (int x = 1; x <= inner; ++x) {
            const uchar c = row[x];
            const unsigned code = unsigned(above[x - 1] >= c) << 7 | unsigned(above[x] >= c) << 6 |
                                  unsigned(above[x + 1] >= c) << 5 | unsigned(row[x + 1] >= c) << 4 |
                                  unsigned(below[x + 1] >= c) << 3 | unsigned(below[x] >= c) << 2 |
                                  unsigned(below[x - 1] >= c) << 1 | unsigned(row[x - 1] >= c);
            const int cellX = (x - 1) * kPrintGrid / inner;
            print[size_t((cellY * kPrintGrid + cellX) * kUniformPatterns + bins[code])] += 1.0f;
        }
    }
    double norm = 0;
    for (int cell = 0; cell < kPrintGrid * kPrintGrid; ++cell) {
        float total = 0;
        for (int b = 0; b < kUniformPatterns; ++b)
            total += print[size_t(cell * kUniformPatterns + b)];
        for (int b = 0; b < kUniformPatterns; ++b) {
            float &value = print[size_t(cell * kUniformPatterns + b)];
            value = total > 0 ? std::sqrt(value / total) : 0.0f;
            norm += double(value) * value;
        }
    }
    if (!(norm > 0))
        return {};
    const float inverse = float(1.0 / std::sqrt(norm));
    for (float &value : print)
        value *= inverse;
    return print;
}

std::optional<float> featurePrintDistance(const FeaturePrint &a, const FeaturePrint &b)
{
    if (a.empty() || a.size() != b.size())
        return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return float(std::sqrt(sum)) * kFeaturePrintDistanceScale;
}

} // namespace lumvarde::thumbnails
