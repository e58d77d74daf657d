#pragma once

#include "cut/FrameDecoder.h"

#include <QImage>

#include <optional>

namespace lumvarde::cut {

// One open video as the frame reading module decodes it. The module is loaded the first time a
// video is opened, so the program starts without the video and image libraries it needs; both
// sides are built together, from this one header.
class FrameReading
{
public:
    virtual ~FrameReading() = default;
    [[nodiscard]] virtual bool isOpen() const = 0;
    [[nodiscard]] virtual std::optional<double> durationS() const = 0;
    [[nodiscard]] virtual std::optional<FrameDecoder::Frame> frameAt(double timeS, int jpegQuality) = 0;
    [[nodiscard]] virtual std::optional<QImage> imageAt(double timeS, int fitWidth, int fitHeight) = 0;
};

// The module's one entry: the video at an absolute path of a real file, given in the encoding of
// file names; never null.
using OpenFrameReading = FrameReading *(*)(const char *filePath);
inline constexpr char kOpenFrameReadingSymbol[] = "lumvarde_open_frame_reading";

} // namespace lumvarde::cut
