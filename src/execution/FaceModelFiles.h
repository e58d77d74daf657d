#pragma once

#include <QStringList>

// Where Debian's opencv-data and libdlib-data put the models of the thumbnails' face check: the
// thumbnails load them, and the preflight tells whether they are there.
namespace lumvarde::execution::facemodels {

inline constexpr const char *kHaarCascadeDir = "/usr/share/opencv4/haarcascades";
inline constexpr const char *kLandmarkModelPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// The files the face check cannot do without: the frontal-face detector and the landmark model.
[[nodiscard]] inline QStringList requiredFiles()
{
    return {QString::fromLatin1(kHaarCascadeDir) + QStringLiteral("/haarcascade_frontalface_default.xml"),
            QString::fromLatin1(kLandmarkModelPath)};
}

} // namespace lumvarde::execution::facemodels
