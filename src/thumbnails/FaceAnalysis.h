#pragma once

#include "thumbnails/VisionModels.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <vector>

// The picture analysis shared by the face gate, the portrait cut-out and the background: finding
// the main face, its proportions and its feature print. Pure functions of their inputs; any thread.
namespace lumvarde::thumbnails {

// The models one analysis uses. The shared ones by default; tests hand in others.
struct FaceModels
{
    const CascadeModel *faces = &CascadeModel::frontalFace();
    const LandmarkModel *landmarks = &LandmarkModel::shared();
};

// Five proportions of a face, each a distance divided by the distance between the eye centres:
// eye midpoint to nose centre, nose centre to mouth centre, eye midpoint to mouth centre, the
// width of the face (its jaw line), the mouth width.
using FaceGeometry = std::array<double, 5>;

// Our stand-in for an image feature print: a grid of uniform-LBP histograms of the face crop,
// each cell's histogram square-rooted (Hellinger), the whole vector L2-normalised.
using FeaturePrint = std::vector<float>;

// Converts a picture to 8-bit BGR and 8-bit grey OpenCV matrices (copies).
[[nodiscard]] cv::Mat toBgr(const QImage &image);
[[nodiscard]] cv::Mat toGrey(const QImage &image);
[[nodiscard]] cv::Mat bgrToGrey(const cv::Mat &bgr);

// Reads a picture file, turned upright by its orientation tag; a null image when it cannot be read.
[[nodiscard]] QImage loadPicture(const QString &path);

// Of several face boxes, the one with the largest area; the first of equal ones. None when empty.
[[nodiscard]] std::optional<cv::Rect> largestFace(const std::vector<cv::Rect> &faces);

// Where the largest face of a picture file stands across its width: the left and the right edge
// of its box as fractions of the picture's width. None when the file cannot be read or shows no
// face. Blocks on the analysis: call it off the GUI thread.
struct FaceSpan
{
    double left = 0;
    double right = 0;
};
[[nodiscard]] std::optional<FaceSpan> faceSpan(const QString &path, const FaceModels &models = {});

// The face boxes of a grey picture, in picture pixels. Large pictures are searched at a reduced
// size (faces of a thumbnail are never tiny), with the histogram equalised so that dark frames
// still show their faces.
[[nodiscard]] std::vector<cv::Rect> detectFaces(const CascadeModel &model, const cv::Mat &grey);

// `image` shrunk (by area averaging) so that its long side is at most `longSide`, and the factor
// used; the image itself with factor 1 when it is small enough already.
struct Downscaled
{
    cv::Mat image;
    double scale = 1.0;
};
[[nodiscard]] Downscaled downscaled(const cv::Mat &image, int longSide);

// The face box grown by 0.3 of its width left and right and 0.3 of its height above and below,
// clipped to the picture; the ungrown box when the clipped one is empty.
[[nodiscard]] cv::Rect grownFaceRect(const cv::Rect &face, const cv::Size &extent);

// The proportions from the 68 landmarks: eyes 36-41 and 42-47, nose 27-35, outer lips 48-59, jaw
// 0 and 16 (the face box's width when those coincide). None when the eyes coincide.
[[nodiscard]] std::optional<FaceGeometry> faceGeometry(const FaceLandmarks &points, const cv::Rect &faceBox);

// 1 / (1 + d) of the Euclidean distance d between the two vectors; none when either is none.
[[nodiscard]] std::optional<double> geometrySimilarity(const std::optional<FaceGeometry> &candidate,
                                                       const std::optional<FaceGeometry> &reference);

// The square around the landmarks' centre, 1.6 times as wide as the jaw line, clipped to the picture.
[[nodiscard]] cv::Rect alignedFaceRect(const FaceLandmarks &points, const cv::Size &extent);

// The print of the face: with landmarks the crop of alignedFaceRect() turned so that the eyes are
// level, else the grown face box; brought to a fixed size, and mirrored when asked (a picture may
// show the face the other way round). Empty when the crop is too small to describe.
[[nodiscard]] FeaturePrint featurePrint(const cv::Mat &grey, const cv::Rect &face,
                                        const std::optional<FaceLandmarks> &landmarks, bool mirrored = false);

// Scales the distance between two prints (0 to about 1.4 for L2-normalised prints) into the range
// the face gate's score expects. A stand-in value of ours, not a calibration: the same face 20 %
// darker or twice as large keeps a score of about 0.75 to 0.8, the same face stretched by a third
// about 0.65, so a confident match (0.6) needs a print about as close as that.
inline constexpr float kFeaturePrintDistanceScale = 1.5f;

// The scaled distance between two prints; none when they cannot be compared (empty or of
// different length).
[[nodiscard]] std::optional<float> featurePrintDistance(const FeaturePrint &a, const FeaturePrint &b);

} // namespace lumvarde::thumbnails
