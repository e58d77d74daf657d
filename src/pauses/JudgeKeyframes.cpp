// The keyframes the pause judge sends: frame times, the decoder, the redaction check at the
// decoded time, the private frame files and the transcript context of each pause.

#include "pauses/JudgeModel.h"

#include "guards/RedactedText.h"
#include "guards/SingleSegmentEditor.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/SerialWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <QCoroFuture>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::pauses {

namespace {

// With three frames, sampleTimes() picks the points one sixth, one half and five sixths of the way
// through a pause.
constexpr int kFramesPerPause = 3;
constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 360;
constexpr int kJpegQuality = 85;
// A kept segment that ends or starts this close to the pause still counts as its neighbour.
constexpr double kContextTolerance = 0.05;

// Frames are decoded one after the other, whichever judge asks.
SerialWorker &decoding()
{
    // Built on the first call and shared from then on; C++ makes that first construction
    // thread-safe.
    static SerialWorker worker;
    return worker;
}

// One video decoder over the whole source for a judge run: it seeks to each asked time and
// tells the time of the frame it actually returned.
class FrameDecoder
{
public:
    explicit FrameDecoder(const QString &source)
    {
        // A refused source leaves the capture closed, which callers learn from isOpen() and not
        // from an exception.
        const QFileInfo info(source);
        // Only a real file: the name goes to the demuxer as a file, never as a protocol or pattern.
        if (!info.isAbsolute() || !info.isFile())
            return;
        // This level applies to OpenCV in the whole process, not just to this decoder.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        const std::string name = "file:" + QFile::encodeName(info.absoluteFilePath()).toStdString();
        try {
            // Upright as shown, whatever rotation the file records.
            if (m_capture.open(name, cv::CAP_FFMPEG))
                m_capture.set(cv::CAP_PROP_ORIENTATION_AUTO, 1);
        } catch (const cv::Exception &) {
            m_capture.release();
        }
    }

    [[nodiscard]] bool isOpen() const { return m_capture.isOpened(); }

    std::optional<JudgeModel::DecodedFrame> frameAt(double timeS)
    {
        // A time that is not finite would make the seek meaningless, so it yields no frame.
        if (!m_capture.isOpened() || !std::isfinite(timeS))
            return std::nullopt;
        try {
            cv::Mat frame;
            if (!m_capture.set(cv::CAP_PROP_POS_MSEC, timeS * 1000.0) || !m_capture.read(frame) ||
                frame.empty())
                return std::nullopt;
            // Read after the frame, not before, and returned with it so that the redaction check
            // can use it in place of the requested time.
            const double actualS = m_capture.get(cv::CAP_PROP_POS_MSEC) / 1000.0;
            // The tighter side decides and 1.0 prevents enlarging. A 1920x1080 frame gets 1/3 and
            // becomes 640x360; an upright 1080x1920 frame gets 0.1875 and becomes 203x360.
            const double scale =
                std::min({1.0, double(kMaxWidth) / frame.cols, double(kMaxHeight) / frame.rows});
            if (scale < 1.0) {
                cv::Mat small;
                // A very flat frame could round to zero rows, which resize rejects: 10000x4 scales
                // by 0.064 to 0.256 rows, so the minimum of 1 applies. INTER_AREA averages the
                // source pixels, which suits shrinking.
                cv::resize(frame, small,
                           cv::Size(std::max(1, int(std::lround(frame.cols * scale))),
                                    std::max(1, int(std::lround(frame.rows * scale)))),
                           0, 0, cv::INTER_AREA);
                frame = small;
            }
            std::vector<uchar> jpeg;
            if (!cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality}) || jpeg.empty())
                return std::nullopt;
            // QByteArray copies the bytes here, so the result does not depend on the local vector.
            return JudgeModel::DecodedFrame{
                QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())), actualS};
        } catch (const cv::Exception &) {
            return std::nullopt;
        }
    }

private:
    cv::VideoCapture m_capture;
};

} // namespace

QString JudgeModel::frameFolderPrefix()
{
    return u"lumvarde-judge-frames-"_s;
}

QList<double> JudgeModel::sampleTimes(double startS, double endS, int count)
{
    // Written as a negation so that NaN lands here too. An empty or reversed pause yields one
    // time, its start, raised to zero if negative.
    if (!(endS > startS))
        return {std::max(startS, 0.0)};
    count = std::max(count, 1);
    QList<double> times;
    // Takes the middle of each of count equal parts, which keeps clear of the pause's edges. From
    // 10 to 13 seconds with three parts this gives 10.5, 11.5 and 12.5.
    for (int i = 0; i < count; ++i)
        times.append(std::max(startS + (endS - startS) * (i + 0.5) / count, 0.0));
    return times;
}

// Gives up to three end times of kept segments before the pause, then up to three start times
// after it. For a pause from 10 to 12, kept ends at 3.2, 6, 8.5 and 10.03 and a kept start at 12
// give "6.0s 8.5s 10.0s 12.0s". A kept segment reaching well into the pause from either side
// appears in neither list.
QString JudgeModel::transcriptContext(const project::PauseEntry &pause, const project::EDL &cut)
{
    QStringList before;
    QStringList after;
    for (const project::Segment &segment : cut.segments) {
        if (!segment.keep)
            continue;
        if (segment.endS <= pause.startS + kContextTolerance) {
            before.append(QString::asprintf("%.1fs", segment.endS));
        } else if (segment.startS >= pause.endS - kContextTolerance) {
            after.append(QString::asprintf("%.1fs", segment.startS));
            // Stopping at the third relies on the segments being in time order; an earlier one
            // placed later in the list would be missed.
            if (after.size() == 3)
                break;
        }
    }
    return (before.mid(std::max<qsizetype>(0, before.size() - 3)) + after).join(u' ');
}

// Writes the frames that pass the guard into frameDir and returns their addresses by pause. A
// pause that loses all its frames is left out of the result, so the list can be shorter than the
// input.
QList<VisionPause> JudgeModel::keptFrames(const QList<project::PauseEntry> &pauses, const QString &frameDir,
                                          const project::EDL &cut,
                                          const guards::RedactionFrameGuard &frameGuard,
                                          const FrameSource &frames)
{
    QList<VisionPause> kept;
    for (const project::PauseEntry &pause : pauses) {
        const QString id = guards::segmentId(pause.startS, pause.endS);
        const QList<double> times = sampleTimes(pause.startS, pause.endS, kFramesPerPause);
        QList<QUrl> files;
        for (qsizetype index = 0; index < times.size(); ++index) {
            std::optional<DecodedFrame> frame;
            // The source is a callable from the caller and may throw; that costs one frame, not
            // the whole run.
            try {
                frame = frames(times[index]);
            } catch (...) {
                frame.reset();
            }
            // The decoder may land up to half a second away: the frame it gave is what is checked.
            if (!frame || frameGuard.refusesAll || !std::isfinite(frame->actualS) ||
                !frameGuard.allowsFrames(frame->actualS, frame->actualS) || frame->jpeg.isEmpty())
                continue;
            // The number is the sample's position, not a count of files: if the middle frame is
            // refused, the names end in -0.jpg and -2.jpg.
            const QString path = QDir(frameDir).filePath(id + u'-' + QString::number(index) + u".jpg"_s);
            // Written before the address is added, so the list names only files whose write
            // succeeded.
            if (!paths::writeNewPrivateFile(path, frame->jpeg))
                continue;
            files.append(QUrl::fromLocalFile(path));
        }
        if (!files.isEmpty())
            kept.append(VisionPause{id, files, transcriptContext(pause, cut)});
    }
    return kept;
}

QCoro::Task<QList<VisionPause>> JudgeModel::sampleFrames(QList<project::PauseEntry> pauses, QString source,
                                                         QString frameDir, project::EDL cut)
{
    // The work runs on the shared worker, so it captures copies and nothing of the caller. The
    // decoder is made inside and serves all pauses of the run with one open file.
    QFuture<QList<VisionPause>> sampling = decoding().run([pauses, source, frameDir, cut] {
        FrameDecoder decoder(source);
        if (!decoder.isOpen()) {
            qCWarning(Log::engine).noquote()
                << "frame-decoder: the source could not be opened:" << Log::priv(source);
            // Looks the same to the caller as a run in which no frame survived; the warning above
            // tells the two apart.
            return QList<VisionPause>();
        }
        // The folder's warnings and sibling cuts are checked by the judge before and after.
        const guards::RedactionFrameGuard guard(false, guards::RedactedText(cut), {});
        // Capturing the decoder by reference is sound because keptFrames() makes all its calls
        // before it returns.
        return keptFrames(pauses, frameDir, cut, guard,
                          [&decoder](double timeS) { return decoder.frameAt(timeS); });
    });
    co_return co_await sampling;
}

int JudgeModel::removeLeftoverFrameFolders(const QString &folder, double minimumAgeSeconds,
                                           const QDateTime &now)
{
    int removed = 0;
    const QDir dir(folder);
    // Hidden and system entries are listed as well; the prefix narrows the names, and the checks
    // below decide what may go.
    const QStringList names =
        dir.entryList({frameFolderPrefix() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        struct stat status
        {
        };
        // lstat looks at the entry itself, so a symbolic link with a matching name is not taken
        // for a folder. Folders of other users are passed over too.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::getuid())
            continue;
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
        // With a minimum of 3600 seconds, a folder changed 3540 seconds ago stays and one changed
        // exactly 3600 seconds ago goes. A time in the future gives a negative age, which stays
        // below any minimum of zero or more.
        if (modified.secsTo(now) < minimumAgeSeconds)
            continue;
        // Only a complete removal is counted; a folder that could be emptied just in part is not.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace lumvarde::pauses
