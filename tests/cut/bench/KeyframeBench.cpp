// Speed of the pause judge's keyframe reading: one decoder for the whole run, against ffmpeg
// seeking and decoding the same frames with one process per frame, measured in the same run.
//
//     bench_keyframes CLIP [PAUSES]

#include "cut/JudgeKeyframes.h"
#include "project/EDL.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoroTask>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

// Has ffprobe print the duration as a bare number and waits for it without a time limit. Output
// that is no number, or none because ffprobe did not start, becomes 0, which main() refuses.
double probeDuration(const QString &clip)
{
    QProcess probe;
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s,
                               u"default=noprint_wrappers=1:nokey=1"_s, clip});
    probe.waitForFinished(-1);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: bench_keyframes CLIP [PAUSES]\n";
        return 2;
    }
    const QString clip = QFileInfo(arguments[1]).absoluteFilePath();
    const int count = arguments.size() > 2 ? arguments[2].toInt() : 20;
    const double duration = probeDuration(clip);
    // The negated comparison refuses a NaN duration as well. A PAUSES argument that is no number
    // reads as 0 and also stops here.
    if (!(duration > 4) || count < 1) {
        out << "the clip could not be probed or is too short\n";
        return 1;
    }

    // Pauses of 3 s spread evenly over the clip.
    QList<project::PauseEntry> pauses;
    for (int i = 0; i < count; ++i) {
        project::PauseEntry entry;
        // Each start lies in the middle of its share of duration - 4, so every pause ends more
        // than 1 s before the clip does: for 64 s and 20 pauses the first runs from 1.5 to 4.5 s,
        // the last from 58.5 to 61.5 s.
        entry.startS = (duration - 4) * (i + 0.5) / count;
        entry.endS = entry.startS + 3;
        entry.klass = project::PauseClass::ambiguous;
        pauses.append(entry);
    }
    // A cut that carries complete marks and hides nothing.
    project::EDL cut;
    cut.audit.contractVersion = project::EDL::contractVersion();
    QTemporaryDir frames;
    QTemporaryDir floorFrames;

    QElapsedTimer clock;
    clock.start();
    // waitFor runs an event loop until the coroutine ends, so the time read below covers the
    // sampling of all pauses.
    const QList<cut::VisionPause> sampled =
        QCoro::waitFor(cut::JudgeKeyframes::sampleFrames(pauses, clip, frames.path(), cut));
    const double judgeSeconds = double(clock.nsecsElapsed()) / 1e9;
    qsizetype written = 0;
    for (const auto &pause : sampled)
        written += pause.frameURLs.size();

    // Restarting here keeps the judge's run and the counting of its frames out of ffmpeg's time.
    clock.restart();
    int floorFramesWritten = 0;
    for (const project::PauseEntry &pause : std::as_const(pauses)) {
        const QList<double> times = cut::JudgeKeyframes::sampleTimes(pause.startS, pause.endS, 3);
        for (double time : times) {
            const QString target = QDir(floorFrames.path()).filePath(u"%1.jpg"_s.arg(floorFramesWritten));
            // execute blocks until ffmpeg exits, so the runs follow one another and each frame
            // pays for its own process start. With -ss ahead of -i, ffmpeg seeks in the input
            // rather than decoding up to the time.
            const int status =
                QProcess::execute(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-ss"_s, QString::number(time, 'f', 3),
                                                u"-i"_s, clip, u"-frames:v"_s, u"1"_s, u"-vf"_s,
                                                u"scale=640:360:force_original_aspect_ratio=decrease"_s,
                                                u"-q:v"_s, u"3"_s, u"-y"_s, target});
            // The count also names the next file: after a failed run the next frame takes the same
            // name, which -y lets it overwrite.
            if (status == 0)
                ++floorFramesWritten;
        }
    }
    const double floorSeconds = double(clock.nsecsElapsed()) / 1e9;

    out << "clip: " << clip << " (" << QString::number(duration, 'f', 1) << " s)\n";
    out << "pauses: " << count << ", frames asked: " << count * 3 << "\n";
    out << "judge keyframes (one decoder): " << written << " frames in "
        << QString::number(judgeSeconds, 'f', 2) << " s, " << QString::number(written / judgeSeconds, 'f', 1)
        << " frames/s\n";
    out << "floor (ffmpeg, one process per frame): " << floorFramesWritten << " frames in "
        << QString::number(floorSeconds, 'f', 2) << " s, "
        << QString::number(floorFramesWritten / floorSeconds, 'f', 1) << " frames/s\n";
    out << "ratio: " << QString::number(floorSeconds / judgeSeconds, 'f', 2) << "x the floor's speed\n";
    // Only the judge's frames decide the exit code; failed ffmpeg runs just lower the printed
    // count.
    return written == count * 3 ? 0 : 1;
}
