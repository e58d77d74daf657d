#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace lumvarde::cut {

class FrameReading;

// One video decoder over a whole source for one run of frame sampling: it seeks to each asked
// time, stands the picture upright as it is shown and scales it down to fit a box; frameAt()
// fits it into 640 × 360, encodes it as JPEG and tells the time of the frame it actually
// returned. Only a real file is opened, never a protocol or a pattern. Decoding blocks, and the
// first decoder of the program loads the video libraries: use it on a worker thread, one thread
// at a time.
class FrameDecoder
{
public:
    // One decoded frame: the image as JPEG bytes and the time the decoder actually returned.
    struct Frame
    {
        QByteArray jpeg;
        double actualS = 0;
    };

    static constexpr int maxWidth = 640;
    static constexpr int maxHeight = 360;

    // `jpegQuality` is the quality frameAt() encodes with.
    explicit FrameDecoder(const QString &source, int jpegQuality = 85);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    [[nodiscard]] bool isOpen() const;
    // The length of the video stream in seconds; none when the file does not tell it.
    [[nodiscard]] std::optional<double> durationS() const;
    // The frame nearest the time; none when it cannot be decoded or encoded.
    [[nodiscard]] std::optional<Frame> frameAt(double timeS);
    // The frame nearest the time as an RGB image within fitWidth × fitHeight; none when it cannot
    // be decoded.
    [[nodiscard]] std::optional<QImage> imageAt(double timeS, int fitWidth, int fitHeight);

private:
    std::unique_ptr<FrameReading> m_reading;
    int m_jpegQuality;
};

} // namespace lumvarde::cut
