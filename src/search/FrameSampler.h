#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <QCoroAsyncGenerator>

#include <exception>
#include <vector>

// Turns a video into the few still frames visual search embeds. One ffmpeg decodes the video once
// and hands over one frame, fitted into `maxSize` with the video's rotation applied, for every
// requested time (every `candidateInterval` seconds, doubled for very large video); each frame's
// 8 × 8 luminance grid is compared with the previous one's, and only frames that start a new shot
// or keep a long shot covered every `coverageFloor` seconds are passed on. A passed frame carries
// the time it was actually taken (its timestamp), not the requested one.
namespace lumvarde::search::FrameSampler {

struct Frame
{
    // Seconds from the start of the video.
    double time = 0;
    QImage image;
    bool isNewShot = false;
};

struct Options
{
    double candidateInterval = 2.0;
    double coverageFloor = 8.0;
    // Mean absolute luminance difference (0-255) above which a frame starts a new shot.
    float promoteDiff = 12.0f;
    QSize maxSize{512, 512};
    // A video whose larger edge is at least this long is sampled at half the rate.
    double highResEdge = 3000;
    // The tools; empty: the bundled engine's, else the first on PATH.
    QString ffmpeg;
    QString ffprobe;
};

// What the sampler asks the decoder for.
struct Plan
{
    double interval = 0;
    // How far from a requested time a frame may lie.
    double tolerance = 0;
    // Seconds, ascending.
    std::vector<double> times;
};

// Half an interval in, then every interval below the duration; the single time duration / 2 when
// that gives none. `displaySize` is the picture as shown (rotation and pixel shape applied).
[[nodiscard]] Plan plan(QSize displaySize, double duration, const Options &options);

// The size a frame is delivered at: `displaySize` shrunk to fit `maxSize`, aspect kept, never
// enlarged.
[[nodiscard]] QSize fittedSize(QSize displaySize, QSize maxSize);

// Sampling failed for a reason that may pass: the file could not be read (missing, still being
// written), its length is unknown, or ffmpeg failed. The caller tries again later.
class SamplingError : public std::exception
{
public:
    explicit SamplingError(QString reason);
    [[nodiscard]] const QString &reason() const { return m_reason; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

// The passed frames, in time order. Ends without frames for a file that was read and has no video
// stream, and when the video yields no frame; throws SamplingError for the failures above.
// Stopping the iteration (dropping the generator) stops ffmpeg's whole process group, which the
// runner then reaps. Start and iterate it on the GUI thread (processes start there); the decoding
// runs in ffmpeg and the grids on a worker thread, so that thread only passes data along.
[[nodiscard]] QCoro::AsyncGenerator<Frame> frames(QString path, double duration, Options options);

} // namespace lumvarde::search::FrameSampler
