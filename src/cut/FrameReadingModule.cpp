// The frame reading module: OpenCV's video reader and JPEG writer, loaded on first use.
#include "cut/FrameReading.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumvarde::cut {
namespace {

struct Decoded
{
    cv::Mat picture; // BGR
    double actualS = 0;
};

// OpenCV reports errors by throwing, so the constructor, durationS(), frameAt() and imageAt() each
// turn a cv::Exception into a closed video or an empty result. frameAt() and imageAt() share
// decodedAt() and differ in the box and the output format.
class OpenCvFrameReading final : public FrameReading
{
public:
    explicit OpenCvFrameReading(const std::string &filePath)
    {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        try {
            // The name goes to the demuxer as a file, never as a protocol or a pattern. Upright as
            // shown, whatever rotation the file records.
            if (m_video.open("file:" + filePath, cv::CAP_FFMPEG))
                m_video.set(cv::CAP_PROP_ORIENTATION_AUTO, 1);
        } catch (const cv::Exception &) {
            m_video.release();
        }
    }

    bool isOpen() const override { return m_video.isOpened(); }

    std::optional<double> durationS() const override
    {
        if (!isOpen())
            return std::nullopt;
        try {
            const double frames = m_video.get(cv::CAP_PROP_FRAME_COUNT);
            const double fps = m_video.get(cv::CAP_PROP_FPS);
            // 300 frames at 25 fps give 12 s; a file that reports 0 for either value gives no
            // length instead of a zero or a division by zero.
            if (!std::isfinite(frames) || !std::isfinite(fps) || frames <= 0 || fps <= 0)
                return std::nullopt;
            return frames / fps;
        } catch (const cv::Exception &) {
            return std::nullopt;
        }
    }

    std::optional<FrameDecoder::Frame> frameAt(double timeS, int jpegQuality) override
    {
        try {
            const std::optional<Decoded> decoded =
                decodedAt(timeS, FrameDecoder::maxWidth, FrameDecoder::maxHeight);
            if (!decoded)
                return std::nullopt;
            std::vector<uchar> jpeg;
            if (!cv::imencode(".jpg", decoded->picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, jpegQuality}) ||
                jpeg.empty())
                return std::nullopt;
            return FrameDecoder::Frame{
                QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())),
                decoded->actualS};
        } catch (const cv::Exception &) {
            return std::nullopt;
        }
    }

    std::optional<QImage> imageAt(double timeS, int fitWidth, int fitHeight) override
    {
        try {
            const std::optional<Decoded> decoded = decodedAt(timeS, fitWidth, fitHeight);
            if (!decoded)
                return std::nullopt;
            cv::Mat rgb;
            cv::cvtColor(decoded->picture, rgb, cv::COLOR_BGR2RGB);
            // QImage only wraps the buffer of rgb, which is freed on return, so copy() is needed.
            // The step is passed because QImage otherwise expects rows aligned to 4 bytes: a
            // picture 5 pixels wide has rows of 15 bytes here, not 16.
            return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
        } catch (const cv::Exception &) {
            return std::nullopt;
        }
    }

private:
    // The frame nearest the time, scaled down (never up) to fit within fitWidth × fitHeight.
    // Throws what OpenCV throws.
    std::optional<Decoded> decodedAt(double timeS, int fitWidth, int fitHeight)
    {
        if (!m_video.isOpened() || !std::isfinite(timeS))
            return std::nullopt;
        cv::Mat frame;
        if (!m_video.set(cv::CAP_PROP_POS_MSEC, std::max(timeS, 0.0) * 1000.0) || !m_video.read(frame) ||
            frame.empty())
            return std::nullopt;
        // Callers get the position the reader reports after the read, since a seek may not land on
        // the time asked for.
        const double actualS = m_video.get(cv::CAP_PROP_POS_MSEC) / 1000.0;
        // 1920 × 1080 in a box of 640 × 360 scales by 1/3 to 640 × 360; 1080 × 1920 is bound by
        // its height, 0.1875, and becomes 203 × 360. A 320 × 180 picture stays at 1.0 and skips
        // the resize.
        const double scale = std::min({1.0, double(fitWidth) / frame.cols, double(fitHeight) / frame.rows});
        if (scale < 1.0) {
            cv::Mat small;
            // At least 1 pixel a side: a 4000 × 1 picture would otherwise round to a height of 0,
            // which resize() rejects.
            cv::resize(frame, small,
                       cv::Size(std::max(1, int(std::lround(frame.cols * scale))),
                                std::max(1, int(std::lround(frame.rows * scale)))),
                       0, 0, cv::INTER_AREA);
            frame = small;
        }
        return Decoded{frame, actualS};
    }

    cv::VideoCapture m_video;
};

} // namespace
} // namespace lumvarde::cut

// C linkage keeps the exported name unmangled, so that it matches kOpenFrameReadingSymbol when
// FrameDecoder resolves it. The caller owns the object and gets one even when the video did not
// open; isOpen() tells.
extern "C" Q_DECL_EXPORT lumvarde::cut::FrameReading *lumvarde_open_frame_reading(const char *filePath)
{
    return new lumvarde::cut::OpenCvFrameReading(filePath);
}
