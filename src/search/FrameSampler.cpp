/*
 * Turns a video into a short stream of still frames by running ffprobe, then one ffmpeg process,
 * and filtering what it delivers. frames() drives it: probe() gives the picture's size and
 * rotation, plan() and fittedSize() fix the times and the output size, and ffmpegArguments() puts
 * them into the filter chain. runDecoder() runs ffmpeg while its two pipes fill a Feed, which
 * joins pixels and timestamps into candidates. frames() awaits these one at a time and has
 * examine() judge each on a worker against the shared ShotState.
 */
#include "search/FrameSampler.h"

#include "execution/Subprocess.h"
#include "search/LumaGrid.h"
#include "search/MediaTools.h"
#include "search/Worker.h"
#include "support/Cancellation.h"
#include "support/JsonRead.h"
#include "support/QueuedResume.h"

#include <QObject>
#include <QQueue>
#include <QRegularExpression>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <cmath>
#include <coroutine>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::search::FrameSampler {

// m_reason is declared before m_what, so it is already filled when its UTF-8 copy is made; what()
// hands out a pointer into that copy.
SamplingError::SamplingError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}

Plan plan(QSize displaySize, double duration, const Options &options)
{
    Plan result;
    const bool oversized =
        double(qMax(qAbs(displaySize.width()), qAbs(displaySize.height()))) >= options.highResEdge;
    // With the default options a 3840 × 2160 video is sampled every 4 s with a tolerance of 2 s, a
    // smaller one every 2 s with 1 s.
    result.interval = options.candidateInterval * (oversized ? 2.0 : 1.0);
    result.tolerance = qMax(result.interval / 2.0, 1.0);
    if (!(duration > 0) || !(result.interval > 0))
        return result;
    // With an interval of 2 s a 10 s video gives 1, 3, 5, 7 and 9 s. The loop needs a finite
    // duration, which frames() checks before it calls.
    for (double t = result.interval / 2.0; t < duration; t += result.interval)
        result.times.push_back(t);
    // A 0.8 s video ends before the first time of 1 s, so its middle, 0.4 s, is taken.
    if (result.times.empty())
        result.times.push_back(duration / 2.0);
    return result;
}

QSize fittedSize(QSize displaySize, QSize maxSize)
{
    if (displaySize.isEmpty())
        return {};
    // 1920 × 1080 into 512 × 512 gives min(0.267, 0.474) and so 512 × 288. The qMax below keeps a
    // very thin picture at least one pixel wide and high.
    const double scale = qMin(1.0, qMin(double(maxSize.width()) / displaySize.width(),
                                        double(maxSize.height()) / displaySize.height()));
    return {qMax(1, int(std::lround(displaySize.width() * scale))),
            qMax(1, int(std::lround(displaySize.height() * scale)))};
}

namespace {

// The first video stream as ffprobe describes it.
struct VideoStream
{
    QSize storedSize;
    double pixelAspect = 1.0;
    // Clockwise degrees the picture is turned for display: 0, 90, 180 or 270.
    int rotation = 0;
};

// Three outcomes: `readable` false with the reason in `failure`, readable without a `stream`, and
// readable with one. frames() throws for the first and ends quietly for the second.
struct Probe
{
    bool readable = false;
    QString failure;
    std::optional<VideoStream> stream;
};

// Folds the angle into 0 to 360 before rounding, since fmod keeps the sign: -90 becomes 270, while
// 350 rounds to four quarter turns, which % 4 brings back to 0.
int clockwiseQuarterTurns(double degrees)
{
    const double turned = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    return int(std::lround(turned / 90.0)) % 4 * 90;
}

QCoro::Task<Probe> probe(QString ffprobe, QString path)
{
    if (ffprobe.isEmpty())
        co_return Probe{false, u"ffprobe is not installed"_s, std::nullopt};
    execution::SubprocessRequest request;
    request.executablePath = ffprobe;
    request.background = true;
    // "V": video streams other than attached cover pictures.
    request.argv = {u"-v"_s,
                    u"error"_s,
                    u"-select_streams"_s,
                    u"V"_s,
                    u"-show_entries"_s,
                    u"stream=width,height,sample_aspect_ratio:stream_tags=rotate:stream_side_data=rotation"_s,
                    u"-of"_s,
                    u"json"_s,
                    MediaTools::inputUrl(path)};
    request.timeoutSeconds = 60;
    execution::SubprocessResult result;
    try {
        QCoro::Task<execution::SubprocessResult> running = runSubprocess(std::move(request));
        result = co_await std::move(running);
    } catch (const execution::SubprocessError &error) {
        co_return Probe{false, error.description(), std::nullopt};
    }
    if (result.exitCode != 0)
        co_return Probe{false, result.stderrTail.trimmed(), std::nullopt};
    try {
        const auto json = support::jsonread::parse(result.stdout.toStdString());
        const auto streams = json.value("streams", nlohmann::json::array());
        if (!streams.is_array() || streams.empty())
            co_return Probe{true, {}, std::nullopt};
        const auto &first = streams.front();
        VideoStream stream;
        stream.storedSize = QSize(first.value("width", 0), first.value("height", 0));
        // ffprobe writes the ratio as "4:3"; a missing value, "N/A" or "0:1" fails the test below
        // and leaves the pixels square.
        const QString aspect = QString::fromStdString(first.value("sample_aspect_ratio", std::string()));
        const QStringList parts = aspect.split(u':');
        if (parts.size() == 2 && parts[0].toDouble() > 0 && parts[1].toDouble() > 0)
            stream.pixelAspect = parts[0].toDouble() / parts[1].toDouble();
        // The display matrix gives the counter-clockwise angle; the old "rotate" tag the clockwise one.
        double clockwise = 0;
        // When the side data list is there the tag is not looked at, even if no entry holds a
        // rotation. A matrix rotation of -90 becomes 90 clockwise.
        if (first.contains("side_data_list")) {
            for (const auto &side : first["side_data_list"]) {
                if (side.contains("rotation") && side["rotation"].is_number())
                    clockwise = -side["rotation"].get<double>();
            }
        } else if (first.contains("tags") && first["tags"].contains("rotate")) {
            clockwise = QString::fromStdString(first["tags"]["rotate"].get<std::string>()).toDouble();
        }
        stream.rotation = clockwiseQuarterTurns(clockwise);
        if (stream.storedSize.isEmpty())
            co_return Probe{false, u"the video stream has no size"_s, std::nullopt};
        co_return Probe{true, {}, stream};
    } catch (const nlohmann::json::exception &error) {
        co_return Probe{false, QString::fromUtf8(error.what()), std::nullopt};
    }
}

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

// Keeps, for each requested time, the first frame at or after it within the tolerance; frames are
// taken as they are decoded, so nothing is decoded twice.
QString selectExpression(const Plan &plan)
{
    // `times` must not be empty, which frames() checks. A single time has no neighbour to give a
    // step, so the interval stands in.
    const double first = plan.times.front();
    const double step = plan.times.size() > 1 ? plan.times[1] - plan.times[0] : plan.interval;
    const QString index = u"floor((t-%1)/%2)"_s.arg(number(first), number(step));
    const QString previous = u"floor((prev_selected_t-%1)/%2)"_s.arg(number(first), number(step));
    // Here * serves as "and", + as "or". With times 1, 3 and 5 a frame at 3.02 s has index 1 and
    // lies 0.02 s past its time; it is kept if the last kept frame had index 0. One at 3.06 s is
    // then dropped, as index 1 is taken. prev_selected_t is NaN until a first frame is kept.
    return u"gte(t,%1)*lt(%2,%3)*lte(t-(%1+%2*%4),%5)*(isnan(prev_selected_t)+gt(%2,%6))"_s.arg(
        number(first), index, QString::number(plan.times.size()), number(step), number(plan.tolerance),
        previous);
}

// The order of the filters matters: select comes first so that dropped frames are not turned or
// scaled, the turn precedes scale because `outSize` is the size as shown, and showinfo comes last
// to log the frames that are delivered. Feed's pairing also needs the info log level, at which
// showinfo writes, and passthrough, which keeps frames from being repeated or dropped afterwards.
QStringList ffmpegArguments(const QString &path, const Plan &plan, const VideoStream &stream, QSize outSize)
{
    QStringList filters{u"select='%1'"_s.arg(selectExpression(plan))};
    if (stream.rotation == 90)
        filters << u"transpose=clock"_s;
    else if (stream.rotation == 180)
        filters << u"hflip"_s << u"vflip"_s;
    else if (stream.rotation == 270)
        filters << u"transpose=cclock"_s;
    filters << u"scale=%1:%2:flags=area"_s.arg(outSize.width()).arg(outSize.height()) << u"setsar=1"_s
            << u"showinfo"_s;
    // The rotation is applied by the filters above, so the decoder must not apply it as well.
    return {u"-hide_banner"_s,
            u"-nostdin"_s,
            u"-nostats"_s,
            u"-loglevel"_s,
            u"info"_s,
            u"-noautorotate"_s,
            u"-i"_s,
            MediaTools::inputUrl(path),
            u"-map"_s,
            u"0:V:0"_s,
            u"-an"_s,
            u"-sn"_s,
            u"-dn"_s,
            u"-vf"_s,
            filters.join(u','),
            u"-fps_mode"_s,
            u"passthrough"_s,
            u"-pix_fmt"_s,
            u"rgb24"_s,
            u"-f"_s,
            u"rawvideo"_s,
            u"pipe:1"_s};
}

struct Candidate
{
    QByteArray pixels;
    double time = 0;
};

// What ffmpeg delivers, put together from its two outputs: the n-th frame on standard output
// belongs to the n-th "showinfo" line on standard error. Lives on the GUI thread; the sampler
// awaits it.
class Feed : public QObject
{
public:
    explicit Feed(qsizetype frameBytes) : m_frameBytes(frameBytes) {}

    // Chunks follow the pipe, not the frames, so a rest shorter than a frame stays in m_pixels for
    // the next call. The loop needs m_frameBytes above zero, which the empty-size check in
    // frames() ensures.
    void addPixels(const char *data, qsizetype size)
    {
        m_pixels.append(data, size);
        while (m_pixels.size() >= m_frameBytes) {
            m_frames.enqueue(m_pixels.left(m_frameBytes));
            m_pixels.remove(0, m_frameBytes);
        }
        pair();
    }

    void addLog(const char *data, qsizetype size)
    {
        static const QRegularExpression frameLine(
            uR"(\bn:\s*\d+\s+pts:\s*-?\d+\s+pts_time:\s*(-?[0-9.eE+-]+))"_s);
        m_log.append(data, size);
        qsizetype end;
        while ((end = m_log.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_log.left(end));
            m_log.remove(0, end + 1);
            if (!line.contains(u"showinfo"_s))
                continue;
            // showinfo also writes lines that describe no frame; they must not enter the queue, or
            // later frames would get the wrong times.
            const QRegularExpressionMatch match = frameLine.match(line);
            if (match.hasMatch())
                m_times.enqueue(match.captured(1).toDouble());
        }
        pair();
    }

    // m_ended makes next() ready from now on, and the post wakes a sampler that is already
    // waiting. `failure` is null when ffmpeg exited with 0.
    void end(std::exception_ptr failure)
    {
        m_ended = true;
        m_failure = std::move(failure);
        m_waiter.post();
    }

    struct Next
    {
        Feed *feed;
        [[nodiscard]] bool await_ready() const noexcept { return !feed->m_ready.isEmpty() || feed->m_ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { feed->m_waiter.setWaiter(waiter); }
        // A candidate, or none at the end (the failure, if any, is thrown).
        std::optional<Candidate> await_resume() const
        {
            // Queued candidates are handed out first, so frames decoded before a failure still
            // reach the sampler.
            if (!feed->m_ready.isEmpty())
                return feed->m_ready.dequeue();
            if (feed->m_failure)
                std::rethrow_exception(feed->m_failure);
            return std::nullopt;
        }
    };
    [[nodiscard]] Next next() { return Next{this}; }

    // The sampler is gone: nothing may resume it any more.
    void abandon() { m_waiter.forget(); }

private:
    void pair()
    {
        while (!m_frames.isEmpty() && !m_times.isEmpty())
            m_ready.enqueue(Candidate{m_frames.dequeue(), m_times.dequeue()});
        if (!m_ready.isEmpty())
            m_waiter.post();
    }

    qsizetype m_frameBytes;
    QByteArray m_pixels;
    QByteArray m_log;
    QQueue<QByteArray> m_frames;
    QQueue<double> m_times;
    QQueue<Candidate> m_ready;
    bool m_ended = false;
    std::exception_ptr m_failure;
    // The sampler, resumed from the event loop, never inside a pipe reader's callback.
    support::QueuedResume m_waiter{this};
};

// A normal exit, an error exit and a SubprocessError all reach Feed::end, without which the
// sampler would wait forever once the candidates ran out.
QCoro::Task<> runDecoder(execution::SubprocessRequest request, std::shared_ptr<Feed> feed)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<execution::SubprocessResult> running = runSubprocess(std::move(request));
        const execution::SubprocessResult result = co_await std::move(running);
        if (result.exitCode != 0) {
            const QString tail = result.stderrTail.trimmed();
            failure =
                std::make_exception_ptr(SamplingError(u"ffmpeg ended with %1%2"_s.arg(result.exitCode)
                                                          .arg(tail.isEmpty() ? QString() : u": "_s + tail)));
        }
    } catch (const execution::SubprocessError &error) {
        failure = std::make_exception_ptr(SamplingError(u"ffmpeg: "_s + error.description()));
    }
    feed->end(failure);
}

// The shot detection's memory, touched only by the one grid job in flight.
struct ShotState
{
    std::optional<LumaGrid::Grid> lastGrid;
    double lastExamined = -std::numeric_limits<double>::infinity();
    double lastPassed = -std::numeric_limits<double>::infinity();
};

// With the default floor of 8 s, an unchanging shot with candidates at 1, 3, 5, 7 and 9 s passes 1
// as a new shot and 9 as coverage, since 9 - 1 reaches 8; the others return none.
std::optional<Frame> examine(ShotState *state, Candidate candidate, QSize size, float promoteDiff,
                             double coverageFloor)
{
    const double t = candidate.time;
    // Frames that repeat a time or go back are dropped, which keeps the passed frames in ascending
    // order.
    if (!(t > state->lastExamined))
        return std::nullopt;
    // Rows are packed at three bytes a pixel, so the line length is given; QImage would otherwise
    // expect rows aligned to four bytes (for 511 pixels 1536 bytes, not 1533).
    QImage image(reinterpret_cast<const uchar *>(candidate.pixels.constData()), size.width(), size.height(),
                 size.width() * 3, QImage::Format_RGB888);
    // The image above only points into `candidate.pixels`; the deep copy lets the frame outlive
    // them.
    image = image.copy();
    const std::optional<LumaGrid::Grid> grid = LumaGrid::compute(image);
    if (!grid) {
        state->lastExamined = t;
        return std::nullopt;
    }
    const bool newShot = !state->lastGrid || LumaGrid::meanDifference(*state->lastGrid, *grid) > promoteDiff;
    std::optional<Frame> passed;
    if (newShot || t - state->lastPassed >= coverageFloor) {
        passed = Frame{t, image, newShot};
        state->lastPassed = t;
    }
    // Set for dropped frames too: a candidate is compared with the one before it, not with the
    // last passed, so a slow fade in small steps starts no new shot.
    state->lastGrid = grid;
    state->lastExamined = t;
    return passed;
}

// Stops the decoder when the sampler ends, however it ends.
struct DecoderStop
{
    support::CancellationToken token;
    std::shared_ptr<Feed> feed;
    ~DecoderStop()
    {
        // The waiter is forgotten before the cancel, because the stopped run still ends in
        // Feed::end, whose post must not resume a coroutine that is being destroyed.
        if (feed)
            feed->abandon();
        token.cancel();
    }
};

} // namespace

QCoro::AsyncGenerator<Frame> frames(QString path, double duration, Options options)
{
    const QString ffprobe = options.ffprobe.isEmpty() ? MediaTools::ffprobe() : options.ffprobe;
    const QString ffmpeg = options.ffmpeg.isEmpty() ? MediaTools::ffmpeg() : options.ffmpeg;

    QCoro::Task<Probe> probing = probe(ffprobe, path);
    const Probe probed = co_await std::move(probing);
    if (!probed.readable)
        throw SamplingError(u"the file could not be read: "_s + probed.failure);
    // Checked before the duration, so a file without video ends quietly even when its length is
    // unknown.
    if (!probed.stream)
        co_return;
    if (!(duration > 0) || !std::isfinite(duration))
        throw SamplingError(u"the video's length is unknown"_s);
    if (ffmpeg.isEmpty())
        throw SamplingError(u"ffmpeg is not installed"_s);

    const VideoStream &stream = *probed.stream;
    // 1440 × 1080 stored with 4:3 pixels is shown as 1920 × 1080; a quarter turn makes that 1080 ×
    // 1920, which fits the default maximum as 288 × 512, or 442368 bytes a frame in rgb24.
    QSize display(int(std::lround(stream.storedSize.width() * stream.pixelAspect)),
                  stream.storedSize.height());
    if (stream.rotation == 90 || stream.rotation == 270)
        display.transpose();
    const Plan requested = plan(display, duration, options);
    const QSize outSize = fittedSize(display, options.maxSize);
    if (requested.times.empty() || outSize.isEmpty())
        co_return;

    DecoderStop stop;
    stop.feed = std::make_shared<Feed>(qsizetype(outSize.width()) * outSize.height() * 3);
    execution::SubprocessRequest request;
    request.executablePath = ffmpeg;
    request.background = true;
    request.argv = ffmpegArguments(path, requested, stream, outSize);
    request.stdoutMode = execution::SubprocessStdoutMode::discard;
    request.stderrMaxBytes = 2048;
    // Only a guard against a decoder that hangs: even slow decoding of large video stays far below.
    request.timeoutSeconds = 600 + duration * 10;
    request.cancellation = stop.token;
    // The callbacks hold the feed weakly, so output that arrives after it is gone is ignored.
    const std::weak_ptr<Feed> weakFeed = stop.feed;
    request.onStdout = [weakFeed](const char *data, qsizetype size) {
        if (const auto feed = weakFeed.lock())
            feed->addPixels(data, size);
    };
    request.onStderr = [weakFeed](const char *data, qsizetype size) {
        if (const auto feed = weakFeed.lock())
            feed->addLog(data, size);
    };
    // Not awaited here: a QCoro task starts running at once, and its end reaches the loop below
    // through the feed.
    QCoro::Task<> decoder = runDecoder(std::move(request), stop.feed);

    // Shared with the worker job, which may still be running when the generator is dropped.
    auto state = std::make_shared<ShotState>();
    while (true) {
        std::optional<Candidate> candidate = co_await stop.feed->next();
        if (!candidate)
            break;
        const float promoteDiff = options.promoteDiff;
        const double coverageFloor = options.coverageFloor;
        // The job gets copies, not references into this coroutine, for the same reason. Awaiting
        // it before taking the next candidate keeps ShotState to one job at a time and the frames
        // in order.
        QFuture<search::Outcome<std::optional<Frame>>> future = search::onWorker(
            [state, candidate = std::move(*candidate), outSize, promoteDiff, coverageFloor]() mutable {
                return examine(state.get(), std::move(candidate), outSize, promoteDiff, coverageFloor);
            });
        QCoro::Task<search::Outcome<std::optional<Frame>>> waiting = qCoro(future).waitForFinished();
        auto examined = co_await std::move(waiting);
        std::optional<Frame> passed = examined.take();
        if (passed)
            co_yield *passed;
    }
}

} // namespace lumvarde::search::FrameSampler
