#include "cut/FrameDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumvarde::cut {

struct FrameDecoder::Capture
{
    cv::VideoCapture video;
};

FrameDecoder::FrameDecoder(const QString &source, int jpegQuality)
    : m_capture(std::make_unique<Capture>()), m_jpegQuality(std::clamp(jpegQuality, 1, 100))
{
    const QFileInfo info(source);
    // Only a real file: the name goes to the demuxer as a file, never as a protocol or pattern.
    if (!info.isAbsolute() || !info.isFile())
        return;
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const std::string name = "file:" + QFile::encodeName(info.absoluteFilePath()).toStdString();
    try {
        // Upright as shown, whatever rotation the file records.
        if (m_capture->video.open(name, cv::CAP_FFMPEG))
            m_capture->video.set(cv::CAP_PROP_ORIENTATION_AUTO, 1);
    } catch (const cv::Exception &) {
        m_capture->video.release();
    }
}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::isOpen() const
{
    return m_capture->video.isOpened();
}

std::optional<double> FrameDecoder::durationS() const
{
    if (!isOpen())
        return std::nullopt;
    try {
        const double frames = m_capture->video.get(cv::CAP_PROP_FRAME_COUNT);
        const double fps = m_capture->video.get(cv::CAP_PROP_FPS);
        if (!std::isfinite(frames) || !std::isfinite(fps) || frames <= 0 || fps <= 0)
            return std::nullopt;
        return frames / fps;
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

namespace {

struct Decoded
{
    cv::Mat picture; // BGR
    double actualS = 0;
};

// The frame nearest the time, scaled down (never up) to fit within fitWidth × fitHeight. Throws
// what OpenCV throws.
std::optional<Decoded> decodedAt(cv::VideoCapture &video, double timeS, int fitWidth, int fitHeight)
{
    if (!video.isOpened() || !std::isfinite(timeS))
        return std::nullopt;
    cv::Mat frame;
    if (!video.set(cv::CAP_PROP_POS_MSEC, std::max(timeS, 0.0) * 1000.0) || !video.read(frame) ||
        frame.empty())
        return std::nullopt;
    const double actualS = video.get(cv::CAP_PROP_POS_MSEC) / 1000.0;
    const double scale = std::min({1.0, double(fitWidth) / frame.cols, double(fitHeight) / frame.rows});
    if (scale < 1.0) {
        cv::Mat small;
        cv::resize(frame, small,
                   cv::Size(std::max(1, int(std::lround(frame.cols * scale))),
                            std::max(1, int(std::lround(frame.rows * scale)))),
                   0, 0, cv::INTER_AREA);
        frame = small;
    }
    return Decoded{frame, actualS};
}

} // namespace

std::optional<FrameDecoder::Frame> FrameDecoder::frameAt(double timeS)
{
    try {
        const std::optional<Decoded> decoded = decodedAt(m_capture->video, timeS, maxWidth, maxHeight);
        if (!decoded)
            return std::nullopt;
        std::vector<uchar> jpeg;
        if (!cv::imencode(".jpg", decoded->picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, m_jpegQuality}) ||
            jpeg.empty())
            return std::nullopt;
        return Frame{QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())),
                     decoded->actualS};
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

std::optional<QImage> FrameDecoder::imageAt(double timeS, int fitWidth, int fitHeight)
{
    try {
        const std::optional<Decoded> decoded = decodedAt(m_capture->video, timeS, fitWidth, fitHeight);
        if (!decoded)
            return std::nullopt;
        cv::Mat rgb;
        cv::cvtColor(decoded->picture, rgb, cv::COLOR_BGR2RGB);
        return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

} // namespace lumvarde::cut
