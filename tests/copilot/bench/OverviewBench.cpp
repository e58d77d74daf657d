// Speed of the Copilot's overview keyframes: 24 frames over the whole source with one decoder,
// against ffmpeg seeking and decoding the same frames with one process per frame, measured in the
// same run.
//
//     bench_overview CLIP

#include "copilot/CopilotOverviewBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoroTask>

using namespace lumvarde;
using namespace lumvarde::copilot;
using namespace Qt::StringLiterals;

// Exit codes: 2 without a clip argument, 1 if there are no keyframes or their number is not 24,
// and 0 for exactly 24.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: bench_overview CLIP\n";
        return 2;
    }
    const QString clip = QFileInfo(arguments[1]).absoluteFilePath();
    // An edit folder without a cut: nothing is marked, every frame may go.
    QTemporaryDir edit;
    QTemporaryDir floorFrames;

    QElapsedTimer clock;
    clock.start();
    // Blocks until the coroutine has finished, so the clock covers the whole build and not just
    // its start.
    const CopilotContext context =
        QCoro::waitFor(CopilotOverviewBuilder::build(edit.path(), clip, true, std::nullopt));
    const double overviewSeconds = double(clock.nsecsElapsed()) / 1e9;
    // Leaves before the comparison, which would have no times to seek to. The reason is printed if
    // the context carries one.
    if (context.keyframes.isEmpty()) {
        out << "no keyframes: " << (context.framesWithheld ? reason(*context.framesWithheld) : QString())
            << "\n";
        return 1;
    }

    clock.restart();
    int floorFramesWritten = 0;
    for (const CopilotKeyframe &keyframe : context.keyframes) {
        // Named by the count of successes so far, so a failed frame's name is used again; -y lets
        // ffmpeg overwrite what it may have left.
        const QString target = QDir(floorFrames.path()).filePath(u"%1.jpg"_s.arg(floorFramesWritten));
        // Waits for the process, so its start-up is part of the measured time. With -ss before -i,
        // ffmpeg seeks in the input instead of decoding from the beginning.
        const int status = QProcess::execute(
            u"ffmpeg"_s,
            {u"-v"_s, u"error"_s, u"-ss"_s, QString::number(keyframe.timeS, 'f', 3), u"-i"_s, clip,
             u"-frames:v"_s, u"1"_s, u"-vf"_s, u"scale=640:360:force_original_aspect_ratio=decrease"_s,
             u"-q:v"_s, u"5"_s, u"-y"_s, target});
        if (status == 0)
            ++floorFramesWritten;
    }
    const double floorSeconds = double(clock.nsecsElapsed()) / 1e9;

    const qsizetype written = context.keyframes.size();
    out << "clip: " << clip << "\n";
    out << "overview keyframes (one decoder): " << written << " frames in "
        << QString::number(overviewSeconds, 'f', 2) << " s, "
        << QString::number(written / overviewSeconds, 'f', 1) << " frames/s\n";
    out << "floor (ffmpeg, one process per frame): " << floorFramesWritten << " frames in "
        << QString::number(floorSeconds, 'f', 2) << " s, "
        << QString::number(floorFramesWritten / floorSeconds, 'f', 1) << " frames/s\n";
    // Time divided by time: 6 s for ffmpeg against 2 s for the overview prints 3.00x, so above 1
    // the overview is faster.
    out << "ratio: " << QString::number(floorSeconds / overviewSeconds, 'f', 2) << "x the floor's speed\n";
    return written == 24 ? 0 : 1;
}
