/*
 * Turns pauses in a cut into small sets of JPEG files with a line of timing context for a vision
 * model. sampleFrames() opens one decoder on a worker thread and passes it as a callback to
 * keptFrames(), which asks for the times from sampleTimes(), drops refused frames and writes the
 * rest. The caller makes the folder first with makeFrameFolder() and hands it to
 * removeFrameFolder() when done; removeLeftoverFrameFolders() finds folders that stayed behind by
 * the same name prefix.
 */
#include "cut/JudgeKeyframes.h"

#include "cut/FileWorkers.h"
#include "cut/FrameDecoder.h"
#include "cut/SingleSegmentEditor.h"
#include "project/RedactedText.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

constexpr int kFramesPerPause = 3;
constexpr int kJpegQuality = 85;
// A kept segment that ends or starts this close to the pause still counts as its neighbour.
constexpr double kContextTolerance = 0.05;

} // namespace

QString JudgeKeyframes::frameFolderPrefix()
{
    // makeFrameFolder() and the leftover search both build on this prefix; changing it leaves
    // folders with the old name unfound.
    return u"lumvarde-judge-frames-"_s;
}

std::pair<QString, QString> JudgeKeyframes::makeFrameFolder()
{
    const auto base = support::paths::privateTempDir();
    if (!base)
        return {QString(), u"the private temporary folder is not available"_s};
    const QString path =
        *base + u'/' + frameFolderPrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir() fails when the path already exists, so a folder made by something else is not taken
    // over, and the mode applies from the moment of creation.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return {QString(), QString::fromLocal8Bit(std::strerror(errno))};
    return {path, QString()};
}

QFuture<void> JudgeKeyframes::removeFrameFolder(const QString &path)
{
    return fileWorker(FileWork::segmentEdits).run([path] {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    });
}

QList<double> JudgeKeyframes::sampleTimes(double startS, double endS, int count)
{
    if (!(endS > startS))
        return {std::max(startS, 0.0)};
    count = std::max(count, 1);
    QList<double> times;
    // Each time is the middle of one of `count` equal slices, so none falls on the pause's edges:
    // 10–16 with 3 gives 11, 13 and 15.
    for (int i = 0; i < count; ++i)
        times.append(std::max(startS + (endS - startS) * (i + 0.5) / count, 0.0));
    return times;
}

QString JudgeKeyframes::transcriptContext(const project::PauseEntry &pause, const project::EDL &cut)
{
    QStringList before;
    QStringList after;
    for (const project::Segment &segment : cut.segments) {
        if (!segment.keep)
            continue;
        // With a pause 12.0–15.5, a kept segment ending at 12.04 still counts as before it, as the
        // limit is 12.05.
        if (segment.endS <= pause.startS + kContextTolerance) {
            before.append(QString::asprintf("%.1fs", segment.endS));
        } else if (segment.startS >= pause.endS - kContextTolerance) {
            after.append(QString::asprintf("%.1fs", segment.startS));
            // Stopping after three, like taking the last three below, relies on the segments being
            // in time order.
            if (after.size() == 3)
                break;
        }
    }
    return (before.mid(std::max<qsizetype>(0, before.size() - 3)) + after).join(u' ');
}

QList<VisionPause> JudgeKeyframes::keptFrames(const QList<project::PauseEntry> &pauses,
                                              const QString &frameDir, const project::EDL &cut,
                                              const project::RedactionFrameGuard &frameGuard,
                                              const FrameSource &frames)
{
    QList<VisionPause> kept;
    for (const project::PauseEntry &pause : pauses) {
        const QString id = cut::segmentId(pause.startS, pause.endS);
        const QList<double> times = sampleTimes(pause.startS, pause.endS, kFramesPerPause);
        QList<QUrl> files;
        for (qsizetype index = 0; index < times.size(); ++index) {
            std::optional<DecodedFrame> frame;
            try {
                // A frame source that throws costs this one frame, not the whole run.
                frame = frames(times[index]);
            } catch (...) {
                frame.reset();
            }
            // The decoder may land up to half a second away: the frame it gave is what is checked.
            if (!frame || frameGuard.refusesAll || !std::isfinite(frame->actualS) ||
                !frameGuard.allowsFrames(frame->actualS, frame->actualS) || frame->jpeg.isEmpty())
                continue;
            // The index is that of the sampled time, so a refused middle frame leaves files -0 and
            // -2.
            const QString path = QDir(frameDir).filePath(id + u'-' + QString::number(index) + u".jpg"_s);
            if (!support::paths::writeNewPrivateFile(path, frame->jpeg))
                continue;
            files.append(QUrl::fromLocalFile(path));
        }
        // A pause left without a frame is absent from the result, so match entries by id, not by
        // position.
        if (!files.isEmpty())
            kept.append(VisionPause{id, files, transcriptContext(pause, cut)});
    }
    return kept;
}

QCoro::Task<QList<VisionPause>> JudgeKeyframes::sampleFrames(QList<project::PauseEntry> pauses,
                                                             QString source, QString frameDir,
                                                             project::EDL cut)
{
    QFuture<QList<VisionPause>> sampling =
        fileWorker(FileWork::keyframes).run([pauses, source, frameDir, cut] {
            // The decoder lives inside the worker's job, and the lambda below may hold it by
            // reference because keptFrames() makes its calls before it returns.
            FrameDecoder decoder(source, kJpegQuality);
            if (!decoder.isOpen()) {
                qCWarning(Log::engine).noquote()
                    << "frame-decoder: the source could not be opened:" << Log::priv(source);
                return QList<VisionPause>();
            }
            // The folder's warnings and sibling cuts are checked by the judge before and after.
            const project::RedactionFrameGuard guard(false, project::RedactedText(cut), {});
            return keptFrames(pauses, frameDir, cut, guard,
                              [&decoder](double timeS) -> std::optional<DecodedFrame> {
                                  std::optional<FrameDecoder::Frame> frame = decoder.frameAt(timeS);
                                  if (!frame)
                                      return std::nullopt;
                                  return DecodedFrame{frame->jpeg, frame->actualS};
                              });
        });
    co_return co_await sampling;
}

int JudgeKeyframes::removeLeftoverFrameFolders(const QString &folder, double minimumAgeSeconds,
                                               const QDateTime &now)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({frameFolderPrefix() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        struct stat status
        {
        };
        // lstat() does not follow links, so a symbolic link with a matching name is skipped
        // instead of being treated as the folder it points to.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::getuid())
            continue;
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
        // With a minimum of 3600, a folder changed 3599 s ago stays, as does one dated in the
        // future, whose age is negative.
        if (modified.secsTo(now) < minimumAgeSeconds)
            continue;
        // A folder removed only in part is not counted.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace lumvarde::cut
