#pragma once

#include "execution/FaceModelFiles.h"

#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The detectors and the landmark model of the thumbnail analysis. Each is read from its file on
// first use, once per instance, and the shared instances once per process; every call is safe from
// any thread. A model whose file is missing or unreadable is logged once and then answers nothing,
// so callers treat it as "not found" (or report it, where the face is the whole point).
namespace lumvarde::thumbnails {

using execution::facemodels::kHaarCascadeDir;
using execution::facemodels::kLandmarkModelPath;

// One OpenCV cascade classifier (faces, upper bodies).
class CascadeModel
{
public:
    // `name` is used in the log line when the file cannot be loaded.
    CascadeModel(QString path, QString name);
    ~CascadeModel();
    CascadeModel(const CascadeModel &) = delete;
    CascadeModel &operator=(const CascadeModel &) = delete;

    // The frontal-face and upper-body cascades of opencv-data.
    [[nodiscard]] static const CascadeModel &frontalFace();
    [[nodiscard]] static const CascadeModel &upperBody();

    // Loads the file when that has not been tried yet; true when the classifier is usable.
    [[nodiscard]] bool isLoaded() const;
    [[nodiscard]] const QString &path() const { return m_path; }
    // The boxes found in an 8-bit grey picture, in the detector's own order; empty when the model
    // is not loaded. Detection on one classifier is serialised: OpenCV keeps per-call state in it.
    [[nodiscard]] std::vector<cv::Rect> detect(const cv::Mat &grey, cv::Size minSize,
                                               int minNeighbours) const;

private:
    struct State;
    void load() const;

    QString m_path;
    QString m_name;
    mutable std::once_flag m_loadOnce;
    mutable std::mutex m_detectMutex;
    std::unique_ptr<State> m_state;
};

// The 68 points of dlib's face landmark model, in picture pixels.
using FaceLandmarks = std::array<cv::Point2f, 68>;

// dlib's 68-point shape predictor.
class LandmarkModel
{
public:
    explicit LandmarkModel(QString path);
    ~LandmarkModel();
    LandmarkModel(const LandmarkModel &) = delete;
    LandmarkModel &operator=(const LandmarkModel &) = delete;

    // The model of libdlib-data.
    [[nodiscard]] static const LandmarkModel &shared();

    [[nodiscard]] bool isLoaded() const;
    // The points of the face in `face` of an 8-bit grey picture; none without a loaded model.
    [[nodiscard]] std::optional<FaceLandmarks> locate(const cv::Mat &grey, const cv::Rect &face) const;

private:
    struct State;
    void load() const;

    QString m_path;
    mutable std::once_flag m_loadOnce;
    std::unique_ptr<State> m_state;
};

// OpenCV's built-in HOG people detector (no file: its coefficients are compiled in).
class PeopleDetector
{
public:
    PeopleDetector();
    ~PeopleDetector();
    PeopleDetector(const PeopleDetector &) = delete;
    PeopleDetector &operator=(const PeopleDetector &) = delete;

    [[nodiscard]] static const PeopleDetector &shared();
    // Standing or walking people in an 8-bit grey picture.
    [[nodiscard]] std::vector<cv::Rect> detect(const cv::Mat &grey) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace lumvarde::thumbnails
