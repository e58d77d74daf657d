/*
 * Wraps OpenCV's cascade classifiers and HOG people detector and dlib's landmark predictor behind
 * const objects. The two file-based models load lazily: detection first asks isLoaded(), which
 * runs load() under a once flag, so the file is tried once and a failure is remembered as well.
 * The library objects sit in State structs defined here, which keeps dlib and the OpenCV detection
 * header out of the class declarations. Cascade detection is the one that takes a lock.
 */
#include "thumbnails/VisionModels.h"

#include "support/Log.h"

#include <QFileInfo>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/objdetect.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails {

struct CascadeModel::State
{
    cv::CascadeClassifier classifier;
    bool loaded = false;
};

CascadeModel::CascadeModel(QString path, QString name)
    : m_path(std::move(path)), m_name(std::move(name)), m_state(std::make_unique<State>())
{
}

// Defaulted here rather than in the header because the unique_ptr needs the complete State to
// delete it.
CascadeModel::~CascadeModel() = default;

const CascadeModel &CascadeModel::frontalFace()
{
    static const CascadeModel model(
        QString::fromLatin1(kHaarCascadeDir) + u"/haarcascade_frontalface_default.xml"_s, u"face detector"_s);
    return model;
}

const CascadeModel &CascadeModel::upperBody()
{
    static const CascadeModel model(QString::fromLatin1(kHaarCascadeDir) + u"/haarcascade_upperbody.xml"_s,
                                    u"upper-body detector"_s);
    return model;
}

// Can be const although it fills the State, since the constness of a unique_ptr does not reach the
// object it points to.
void CascadeModel::load() const
{
    std::call_once(m_loadOnce, [this] {
        try {
            // The file check comes first, so a missing file never reaches OpenCV. Exceptions are
            // caught inside the lambda because one leaving call_once would keep the flag unset,
            // and the next call would load and log again.
            m_state->loaded = QFileInfo(m_path).isFile() && m_state->classifier.load(m_path.toStdString()) &&
                              !m_state->classifier.empty();
        } catch (const cv::Exception &) {
            m_state->loaded = false;
        }
        if (!m_state->loaded)
            qCWarning(Log::thumbnails()).noquote()
                << "The" << m_name << "could not be loaded from" << m_path << "(is opencv-data installed?)";
    });
}

bool CascadeModel::isLoaded() const
{
    load();
    return m_state->loaded;
}

std::vector<cv::Rect> CascadeModel::detect(const cv::Mat &grey, cv::Size minSize, int minNeighbours) const
{
    std::vector<cv::Rect> found;
    if (!isLoaded() || grey.empty())
        return found;
    const std::lock_guard lock(m_detectMutex);
    // The search window grows by a factor of 1.1 per pass and starts at minSize; no upper size is
    // given.
    m_state->classifier.detectMultiScale(grey, found, 1.1, minNeighbours, 0, minSize);
    return found;
}

struct LandmarkModel::State
{
    dlib::shape_predictor predictor;
    bool loaded = false;
};

LandmarkModel::LandmarkModel(QString path) : m_path(std::move(path)), m_state(std::make_unique<State>()) {}

LandmarkModel::~LandmarkModel() = default;

const LandmarkModel &LandmarkModel::shared()
{
    static const LandmarkModel model(QString::fromLatin1(kLandmarkModelPath));
    return model;
}

void LandmarkModel::load() const
{
    std::call_once(m_loadOnce, [this] {
        if (QFileInfo(m_path).isFile()) {
            try {
                dlib::deserialize(m_path.toStdString()) >> m_state->predictor;
                // FaceLandmarks has exactly 68 places, so a file that reads well but holds another
                // number of points counts as not loaded.
                m_state->loaded = m_state->predictor.num_parts() == 68;
            } catch (const std::exception &) {
                m_state->loaded = false;
            }
        }
        if (!m_state->loaded)
            qCWarning(Log::thumbnails()).noquote()
                << "The face landmark model could not be loaded from" << m_path
                << "(is libdlib-data installed?): faces are compared without their proportions";
    });
}

bool LandmarkModel::isLoaded() const
{
    load();
    return m_state->loaded;
}

std::optional<FaceLandmarks> LandmarkModel::locate(const cv::Mat &grey, const cv::Rect &face) const
{
    // The dlib view below reads one byte per pixel, so any other picture type is turned away
    // first.
    if (!isLoaded() || grey.empty() || grey.type() != CV_8UC1 || face.area() <= 0)
        return std::nullopt;
    const dlib::cv_image<unsigned char> image(grey);
    // dlib rectangles include their right and bottom edges, hence the minus one: x 10 with width
    // 100 spans 10 to 109.
    const dlib::rectangle box(face.x, face.y, face.x + face.width - 1, face.y + face.height - 1);
    const dlib::full_object_detection shape = m_state->predictor(image, box);
    if (shape.num_parts() != 68)
        return std::nullopt;
    FaceLandmarks points;
    for (unsigned long i = 0; i < 68; ++i)
        points[i] = cv::Point2f(float(shape.part(i).x()), float(shape.part(i).y()));
    return points;
}

struct PeopleDetector::State
{
    cv::HOGDescriptor hog;
};

PeopleDetector::PeopleDetector() : m_state(std::make_unique<State>())
{
    m_state->hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
}

PeopleDetector::~PeopleDetector() = default;

const PeopleDetector &PeopleDetector::shared()
{
    static const PeopleDetector detector;
    return detector;
}

std::vector<cv::Rect> PeopleDetector::detect(const cv::Mat &grey) const
{
    std::vector<cv::Rect> found;
    // The descriptor's default window is 64 by 128 pixels, and a smaller picture cannot hold even
    // one.
    if (grey.empty() || grey.cols < 64 || grey.rows < 128)
        return found;
    // Only the detection is needed, not the weights; a hit threshold of 0.3 keeps the texture of a
    // busy background from being taken for a person.
    std::vector<double> weights;
    // The window moves in steps of 8 pixels without padding, the scale changes by 1.05 per level,
    // and 2.0 controls how overlapping hits are grouped.
    m_state->hog.detectMultiScale(grey, found, weights, 0.3, cv::Size(8, 8), cv::Size(), 1.05, 2.0);
    return found;
}

} // namespace lumvarde::thumbnails
