#pragma once

#include "execution/ChildEnvironment.h"
#include "support/KindedError.h"

#include <QImage>
#include <QProcessEnvironment>
#include <QString>

#include <QCoroTask>

#include <opencv2/core.hpp>

#include <optional>
#include <variant>

namespace lumvarde::thumbnails {

// Derives the background of a safe-mode thumbnail from the project's own video: one frame,
// stretched to 1280 by 720, darkened and desaturated, every person found in it blurred under a
// feathered mask, written as a PNG. The safe-mode run passes the edit folder's rendered video and
// treats every failure as soft (the engine then picks its own background and the message is shown
// among the thumbnail warnings). Nothing is logged here.
class ThumbnailBackground
{
public:
    enum class FailureKind { unreadableVideo, renderFailed, writeFailed };

    class Failure : public support::KindedError<FailureKind>
    {
    public:
        using Kind = FailureKind;

        static Failure unreadableVideo(const QString &payload) { return {Kind::unreadableVideo, payload}; }
        static Failure renderFailed(const QString &reason) { return {Kind::renderFailed, reason}; }
        static Failure writeFailed(const QString &reason) { return {Kind::writeFailed, reason}; }

        [[nodiscard]] QString message() const;

    private:
        using KindedError::KindedError;
    };

    // The written file (the `out` that was passed), or why there is none.
    using Outcome = std::variant<QString, Failure>;

    // The tools that read the video.
    struct Tools
    {
        QString ffmpeg;
        QString ffprobe;
        QProcessEnvironment environment = execution::childenv::inherited();
        double timeoutSeconds = 60;

        // The bundled engine's tools, else the first on PATH.
        [[nodiscard]] static Tools resolved();
    };

    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    // Reads the frame at a quarter of the video's duration (1 second when the duration is not a
    // positive finite number) and writes the background to `out`. `blurred` selects the softer look
    // (blurred all over, less dark); the safe mode passes false. Runs the tools through the
    // subprocess runner and the picture work on a worker: call it on the GUI thread, it never
    // blocks. Never throws.
    [[nodiscard]] static QCoro::Task<Outcome> derive(QString video, QString out, bool blurred,
                                                     Tools tools = Tools::resolved());

    // The frame of derive() as a PNG, read by ffmpeg: seeking on the input to frameTime() of the
    // duration ffprobe reports, turned upright by the recording's rotation. GUI thread; never blocks.
    [[nodiscard]] static QCoro::Task<std::variant<QByteArray, Failure>>
    readFrame(QString video, Tools tools = Tools::resolved());

    // The time of the frame, in seconds, for a duration as ffprobe reported it.
    [[nodiscard]] static double frameTime(std::optional<double> durationSeconds);

    // The frame stretched to 1280 by 720 (the aspect ratio is not kept) and graded: the safe-mode
    // look is a vignette, brightness -0.38 and saturation 0.7; the blurred look a Gaussian blur,
    // brightness -0.25 and saturation 0.8. Any thread.
    [[nodiscard]] static QImage graded(const QImage &frame, bool blurred);

    // Where the people of `frame` are (8-bit, 255 = person, feathered edges), found in the frame's
    // own proportions and stretched to `target`; none when no person is found. Any thread.
    [[nodiscard]] static std::optional<cv::Mat> peopleMask(const QImage &frame, const QSize &target);

    // The blur of the people, as a Gaussian's standard deviation in pixels of the background:
    // 18, or half the width of the largest face found (in the same pixels) when that is
    // more, so that a large face keeps no features.
    static constexpr double kPersonBlur = 18;
    [[nodiscard]] static double personBlur(double largestFace);

    // The graded picture with every person of the frame it came from blurred: blurred pixels where
    // the mask shows a person, the sharp graded picture elsewhere. The picture unchanged when no
    // person is found. Any thread.
    [[nodiscard]] static QImage blurringPeople(const QImage &graded, const QImage &frame);

    // The people of a frame: their mask (none without one) and the width of the largest face
    // found, in pixels of `target` (0 without one).
    struct People
    {
        std::optional<cv::Mat> mask;
        double largestFace = 0;
    };
    [[nodiscard]] static People findPeople(const QImage &frame, const QSize &target);

    // The whole picture work on a decoded frame: graded, people blurred, written to `out`.
    [[nodiscard]] static Outcome render(const QImage &frame, const QString &out, bool blurred);
};

} // namespace lumvarde::thumbnails
