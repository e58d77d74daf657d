/*
 * Turns one frame of a video into a dark 1280 by 720 PNG in which the people found are blurred.
 * derive() awaits readFrame(), which asks ffprobe for the duration and lets ffmpeg send a single
 * PNG through its standard output, then passes the bytes to a worker thread where render() grades
 * the frame, blurs the people and writes the file. The people are searched in the ungraded frame,
 * and their mask is stretched to the size of the graded picture so that the two can be mixed pixel
 * by pixel. Failures travel as values: errors thrown by the subprocess runner become a Failure,
 * while an OpenCV error during the people search only leaves the graded picture unblurred.
 */
#include "thumbnails/ThumbnailBackground.h"

#include "execution/MediaDuration.h"
#include "execution/Subprocess.h"
#include "support/CrashReporter.h"
#include "thumbnails/FaceAnalysis.h"
#include "thumbnails/PictureFile.h"
#include "thumbnails/VisionModels.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails {

namespace {

// People are searched in the frame at this size at most.
constexpr int kPeopleSearchLongSide = 960;

// The text is looked up with its %1 and %2 still in it; callers fill them in afterwards, because a
// text with the values already inserted would match no translation.
QString backgroundReason(const char *text)
{
    return QCoreApplication::translate("ThumbnailBackground", text, "Thumbnail background failure reason");
}

// A reading tool's failure in a few words: its last line of standard error, or that it failed.
QString toolFailure(const QString &tool, const execution::SubprocessResult &result)
{
    // Tools end their output with a line break, so empty parts are dropped: "a\nb\n" gives "b"
    // rather than an empty last line.
    const QStringList lines = result.stderrTail.split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        return lines.last().trimmed();
    return backgroundReason("%1 ended with status %2").arg(tool).arg(result.exitCode);
}

QString launchFailure(const QString &tool, const execution::SubprocessError &error)
{
    // There is no default branch, so the compiler can warn when a new kind is not handled. A
    // cancelled run leaves the switch and shares the closing return.
    switch (error.kind()) {
    case execution::SubprocessError::Kind::notInstalled:
        return backgroundReason("%1 is not installed").arg(tool);
    case execution::SubprocessError::Kind::launchFailed:
        return error.underlying();
    case execution::SubprocessError::Kind::timedOut:
        return backgroundReason("%1 took longer than %2 s").arg(tool).arg(error.seconds());
    case execution::SubprocessError::Kind::cancelled:
        break;
    }
    return backgroundReason("%1 was stopped").arg(tool);
}

// The bundled or installed tool; its bare name when there is neither, so that running it says
// the tool is not installed.
QString findTool(const QString &name)
{
    const QString found = execution::MediaDuration::toolPath(name);
    return found.isEmpty() ? name : found;
}

// Colour controls on one pixel in 0..1: saturation mixes with the pixel's luma, brightness is
// added.
inline void colourControls(float &r, float &g, float &b, float brightness, float saturation)
{
    // The luma is taken before any channel is overwritten, so all three mix with the same value.
    // With saturation 0.7 and brightness -0.38 a grey of 0.5 becomes 0.12, and greys up to 0.38
    // are clamped to black.
    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    r = std::clamp(luma + saturation * (r - luma) + brightness, 0.0f, 1.0f);
    g = std::clamp(luma + saturation * (g - luma) + brightness, 0.0f, 1.0f);
    b = std::clamp(luma + saturation * (b - luma) + brightness, 0.0f, 1.0f);
}

// Wraps the image's own memory without copying: writes through the view change the image, which
// must be Format_RGB888 and outlive the view. bits() first detaches an image that shares its
// pixels, so other copies stay as they are. The row stride is passed because QImage pads rows to
// four bytes.
cv::Mat rgbView(QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
}

// Sets pixels to 255 instead of adding to them, so overlapping ellipses simply form a union. The
// half axes are kept at one pixel or more, and what lies outside the mask is clipped.
void addEllipse(cv::Mat &mask, double cx, double cy, double halfWidth, double halfHeight)
{
    cv::ellipse(mask, cv::Point(int(std::lround(cx)), int(std::lround(cy))),
                cv::Size(std::max(1, int(std::lround(halfWidth))), std::max(1, int(std::lround(halfHeight)))),
                0, 0, 360, cv::Scalar(255), cv::FILLED);
}

} // namespace

QString ThumbnailBackground::Failure::message() const
{
    static constexpr TextRow texts[] = {
        {Kind::unreadableVideo,
         QT_TRANSLATE_NOOP3("ThumbnailBackground",
                            "Background could not be read from the render (%1): engine fallback.",
                            "Thumbnail background failure")},
        {Kind::renderFailed,
         QT_TRANSLATE_NOOP3("ThumbnailBackground", "Background could not be created (%1): engine fallback.",
                            "Thumbnail background failure")},
        {Kind::writeFailed,
         QT_TRANSLATE_NOOP3("ThumbnailBackground", "Background could not be saved (%1): engine fallback.",
                            "Thumbnail background failure")},
    };
    // Evaluated at compile time: keep the rows in the order of FailureKind when a kind is added.
    static_assert(inKindOrder(texts));
    return textFrom("ThumbnailBackground", texts);
}

// Sets only the two paths; the environment and the time limit keep the defaults of the struct.
ThumbnailBackground::Tools ThumbnailBackground::Tools::resolved()
{
    Tools tools;
    tools.ffmpeg = findTool(u"ffmpeg"_s);
    tools.ffprobe = findTool(u"ffprobe"_s);
    return tools;
}

// A video of 120 s gives 30 s. Zero, negative, infinite and not-a-number durations count as
// unknown, since a parsed "inf" or "nan" would otherwise end up as a seek time.
double ThumbnailBackground::frameTime(std::optional<double> durationSeconds)
{
    if (durationSeconds && std::isfinite(*durationSeconds) && *durationSeconds > 0)
        return 0.25 * *durationSeconds;
    return 1.0;
}

QImage ThumbnailBackground::graded(const QImage &frame, bool blurred)
{
    // The loops below walk the full kWidth by kHeight at three bytes a pixel, so the frame must
    // not be null; render() turns such a frame away before calling this.
    QImage picture = frame.convertToFormat(QImage::Format_RGB888)
                         .scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (blurred) {
        // The view shares the picture's memory, and the output has the same size and type as the
        // input, so the blur lands in `picture` itself. The empty kernel size lets OpenCV derive
        // the kernel from the deviation of 24.
        cv::Mat view = rgbView(picture);
        // Clamped at the edges, so the border does not darken into the blur.
        cv::GaussianBlur(view, view, cv::Size(0, 0), 24, 24, cv::BORDER_REPLICATE);
    }
    const float brightness = blurred ? -0.25f : -0.38f;
    const float saturation = blurred ? 0.8f : 0.7f;
    // The vignette: light falls off with the square of the distance from the centre, measured in
    // half diagonals; the radius widens the lit middle, the intensity deepens the corners.
    constexpr float radius = 1.6f;
    constexpr float intensity = 1.6f;
    // In these units a corner lies at distance 1 whatever the picture size.
    const float halfDiagonal = std::hypot(kWidth / 2.0f, kHeight / 2.0f);
    for (int y = 0; y < kHeight; ++y) {
        uchar *pixel = picture.scanLine(y);
        // Half a pixel is added to measure from pixel centres, which keeps the falloff symmetric
        // about the middle.
        const float dy = (y + 0.5f - kHeight / 2.0f) / halfDiagonal;
        for (int x = 0; x < kWidth; ++x, pixel += 3) {
            float r = pixel[0] / 255.0f;
            float g = pixel[1] / 255.0f;
            float b = pixel[2] / 255.0f;
            if (!blurred) {
                const float dx = (x + 0.5f - kWidth / 2.0f) / halfDiagonal;
                // At a corner the squared distance is about 1, so reach is 1 / 2.56 = 0.39 and the
                // light 1 - 1.6 * 0.39 = 0.375. In the middle of the top edge the light is still
                // about 0.85.
                const float reach = (dx * dx + dy * dy) / (radius * radius);
                const float light = std::clamp(1.0f - intensity * reach, 0.0f, 1.0f);
                r *= light;
                g *= light;
                b *= light;
            }
            // Runs after the vignette, so the brightness is taken off light that has already
            // fallen: white in the centre ends at 0.62, while white in a corner drops to 0.375 and
            // is then clamped to black.
            colourControls(r, g, b, brightness, saturation);
            // The controls clamp to 0..1, so the rounded value fits a byte.
            pixel[0] = uchar(std::lround(r * 255.0f));
            pixel[1] = uchar(std::lround(g * 255.0f));
            pixel[2] = uchar(std::lround(b * 255.0f));
        }
    }
    return picture;
}

std::optional<cv::Mat> ThumbnailBackground::peopleMask(const QImage &frame, const QSize &target)
{
    return findPeople(frame, target).mask;
}

// Three detectors (faces, upper bodies, whole persons) draw into one mask at the reduced search
// size; only at the end is it feathered and stretched to the target. One hit from any of them is
// enough for a mask.
ThumbnailBackground::People ThumbnailBackground::findPeople(const QImage &frame, const QSize &target)
{
    People people;
    if (frame.isNull() || target.isEmpty())
        return people;
    cv::Mat grey = thumbnails::toGrey(frame);
    // A 1920 by 1080 frame gets scale 0.5 and is searched at 960 by 540. The cap of 1.0 keeps
    // small frames from being enlarged.
    const double scale =
        std::min(1.0, double(kPeopleSearchLongSide) / double(std::max(grey.cols, grey.rows)));
    if (scale < 1.0)
        cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_AREA);

    cv::Mat mask = cv::Mat::zeros(grey.size(), CV_8UC1);
    bool found = false;
    // A face stands for a whole head and the shoulders and chest below it.
    for (const cv::Rect &f : thumbnails::detectFaces(thumbnails::CascadeModel::frontalFace(), grey)) {
        // Converted from search pixels to target pixels by the horizontal scale: a face 120 wide
        // in a 960 wide search picture is 160 wide in a 1280 wide target.
        people.largestFace = std::max(people.largestFace, f.width * double(target.width()) / grey.cols);
        const double cx = f.x + f.width / 2.0;
        // For a face 100 high the head ellipse reaches from 65 above the top of the box to 145
        // below it, and the body ellipse from 80 to 380 below it. They overlap, so the neck is
        // covered.
        addEllipse(mask, cx, f.y + f.height * 0.4, f.width * 0.8, f.height * 1.05);
        addEllipse(mask, cx, f.y + f.height * 2.3, f.width * 1.5, f.height * 1.5);
        found = true;
    }
    // Equalised into a separate picture, used for the upper bodies only; the person detector below
    // still gets the plain grey one.
    cv::Mat equalised;
    cv::equalizeHist(grey, equalised);
    // A sixth of the shorter side but at least 40 pixels: 90 for a search picture of 960 by 540.
    const int minBody = std::max(40, std::min(grey.cols, grey.rows) / 6);
    for (const cv::Rect &body :
         thumbnails::CascadeModel::upperBody().detect(equalised, cv::Size(minBody, minBody), 6)) {
        addEllipse(mask, body.x + body.width / 2.0, body.y + body.height / 2.0, body.width / 2.0,
                   body.height / 2.0);
        found = true;
    }
    // The HOG window has a margin around the person; the ellipse inside the box leaves it out.
    for (const cv::Rect &person : thumbnails::PeopleDetector::shared().detect(grey)) {
        addEllipse(mask, person.x + person.width / 2.0, person.y + person.height / 2.0, person.width * 0.4,
                   person.height * 0.45);
        found = true;
    }
    // The absent mask is what tells callers that nobody was found; an all-black mask would make
    // them blur for nothing.
    if (!found)
        return people;

    // Feathered edge, then stretched per axis like the frame itself.
    const double feather = 0.015 * std::max(grey.cols, grey.rows);
    // For a long side of 960 the deviation is 14.4 pixels. The mask is feathered before it is
    // stretched, so the soft edge grows with it, to about 19 pixels in a 1280 wide target.
    cv::GaussianBlur(mask, mask, cv::Size(0, 0), feather);
    cv::Mat stretched;
    cv::resize(mask, stretched, cv::Size(target.width(), target.height()), 0, 0, cv::INTER_LINEAR);
    people.mask = stretched;
    return people;
}

// The blur starts to grow at a face width of 36 pixels: 30 still gives 18, 160 gives 80. A person
// found without a face arrives as width 0 and gets 18.
double ThumbnailBackground::personBlur(double largestFace)
{
    // A fixed blur leaves a large face a blurred face, and the safe mode puts the speaker's real
    // portrait in front of this background: a second, ghostly copy of them must not show. The
    // blur grows with the face so that no features survive.
    return std::max(kPersonBlur, largestFace / 2.0);
}

QImage ThumbnailBackground::blurringPeople(const QImage &graded, const QImage &frame)
{
    std::optional<cv::Mat> mask;
    double sigma = kPersonBlur;
    try {
        // The graded size is passed as the target, so the mask matches the graded picture row for
        // row and the face width is in the pixels in which the blur is applied.
        const People people = findPeople(frame, graded.size());
        mask = people.mask;
        sigma = personBlur(people.largestFace);
    } catch (const cv::Exception &) {
        // A failed search for people is no failure: the background is then kept as it is.
        return graded;
    }
    if (!mask)
        return graded;
    QImage sharp = graded.convertToFormat(QImage::Format_RGB888);
    QImage result = sharp.copy();
    cv::Mat blurred;
    // The whole picture is blurred once into a buffer of its own and the mask then picks from it.
    // All people therefore get the same strength, set by the largest face.
    cv::GaussianBlur(rgbView(sharp), blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    for (int y = 0; y < result.height(); ++y) {
        uchar *pixel = result.scanLine(y);
        const uchar *soft = blurred.ptr<uchar>(y);
        const uchar *weight = mask->ptr<uchar>(y);
        for (int x = 0; x < result.width(); ++x) {
            const int m = weight[x];
            if (m == 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int i = 3 * x + c;
                // The two weights add up to 255, so the result stays within a byte, and the 127
                // rounds to nearest. Soft 40 and sharp 100 under a mask value of 128 give (5120 +
                // 12700 + 127) / 255 = 70.
                pixel[i] = uchar((soft[i] * m + pixel[i] * (255 - m) + 127) / 255);
            }
        }
    }
    return result;
}

ThumbnailBackground::Outcome ThumbnailBackground::render(const QImage &frame, const QString &out,
                                                         bool blurred)
{
    // Also catches bytes that were not a readable PNG, since derive() then passes a null image.
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return Failure::renderFailed(backgroundReason("empty frame"));
    // The people are searched in the original frame, because the graded one is darkened and has
    // lost its proportions, which makes faces harder to detect.
    const QImage picture = blurringPeople(graded(frame, blurred), frame);
    if (const std::optional<thumbnails::PictureWriteError> error = thumbnails::writeRgbaPng(picture, out)) {
        // An encoding error means that no picture could be made; other steps are reported as a
        // failure to save, with their own reason.
        if (error->step == thumbnails::PictureWriteError::Step::encoding)
            return Failure::renderFailed(backgroundReason("PNG encoding failed"));
        return Failure::writeFailed(error->reason);
    }
    return out;
}

// The parameters are taken by value because the coroutine suspends while the tools run, and
// references to the caller's strings might not last that long.
QCoro::Task<std::variant<QByteArray, ThumbnailBackground::Failure>>
ThumbnailBackground::readFrame(QString video, Tools tools)
{
    const QFileInfo info(video);
    // A folder is refused as well as a missing path; the message carries the file name without its
    // path.
    if (!info.isFile())
        co_return Failure::unreadableVideo(info.fileName());
    const QString input = execution::MediaDuration::inputUrl(video);

    std::optional<double> duration;
    try {
        execution::SubprocessRequest probe =
            execution::MediaDuration::durationRequest(tools.ffprobe, video, tools.timeoutSeconds);
        probe.environment = tools.environment;
        QCoro::Task<execution::SubprocessResult> probing = runSubprocess(std::move(probe));
        const execution::SubprocessResult result = co_await std::move(probing);
        if (result.exitCode != 0)
            co_return Failure::unreadableVideo(toolFailure(u"ffprobe"_s, result));
        // Output that is not a number is no failure: the duration stays empty and frameTime()
        // falls back to 1 second. Only a failing ffprobe ends the read.
        bool ok = false;
        const double seconds = result.stdout.toDouble(&ok);
        if (ok)
            duration = seconds;
    } catch (const execution::SubprocessError &error) {
        co_return Failure::unreadableVideo(launchFailure(u"ffprobe"_s, error));
    }

    const double at = frameTime(duration);
    QByteArray png;
    try {
        // One frame goes to standard output as PNG, so no temporary file is needed. Limiting the
        // log to errors matters to toolFailure(), which shows the last line of standard error.
        execution::SubprocessRequest grab;
        grab.executablePath = tools.ffmpeg;
        // Seeking on the input decodes only from the key frame before the time; ffmpeg turns
        // rotated recordings upright by itself.
        grab.argv = {u"-nostdin"_s, u"-v"_s,         u"error"_s,     u"-ss"_s, QString::number(at, 'f', 3),
                     u"-i"_s,       input,           u"-frames:v"_s, u"1"_s,   u"-an"_s,
                     u"-f"_s,       u"image2pipe"_s, u"-c:v"_s,      u"png"_s, u"pipe:1"_s};
        grab.environment = tools.environment;
        grab.timeoutSeconds = tools.timeoutSeconds;
        grab.background = true;
        // A PNG is binary, so it is collected as bytes and read from stdoutBytes instead of the
        // text output.
        grab.stdoutMode = execution::SubprocessStdoutMode::collectBytes;
        QCoro::Task<execution::SubprocessResult> grabbing = runSubprocess(std::move(grab));
        const execution::SubprocessResult result = co_await std::move(grabbing);
        if (result.exitCode != 0)
            co_return Failure::unreadableVideo(toolFailure(u"ffmpeg"_s, result));
        png = result.stdoutBytes;
    } catch (const execution::SubprocessError &error) {
        co_return Failure::unreadableVideo(launchFailure(u"ffmpeg"_s, error));
    }
    // ffmpeg can end with status 0 without writing a frame, for example when the time lies past
    // the end of the video, so the exit code alone is not enough.
    if (png.isEmpty())
        co_return Failure::unreadableVideo(backgroundReason("no frame at %1 s").arg(at, 0, 'f', 1));
    co_return png;
}

QCoro::Task<ThumbnailBackground::Outcome> ThumbnailBackground::derive(QString video, QString out,
                                                                      bool blurred, Tools tools)
{
    QCoro::Task<std::variant<QByteArray, Failure>> reading = readFrame(std::move(video), std::move(tools));
    const std::variant<QByteArray, Failure> frame = co_await std::move(reading);
    if (const auto *failure = std::get_if<Failure>(&frame))
        co_return *failure;
    const QByteArray png = std::get<QByteArray>(frame);
    // The lambda owns copies of its inputs and refers to nothing in the coroutine, so the worker
    // does not depend on the coroutine's frame. Copying the bytes is cheap because QByteArray
    // shares its data.
    QFuture<Outcome> rendering = QtConcurrent::run([png, out, blurred] {
        support::CrashReporter::prepareThread();
        return render(QImage::fromData(png, "PNG"), out, blurred);
    });
    co_return co_await rendering;
}

} // namespace lumvarde::thumbnails
