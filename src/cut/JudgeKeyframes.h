#pragma once

#include "cut/VisionRecords.h"
#include "project/EDL.h"
#include "project/RedactionFrameGuard.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace lumvarde::cut {

// The keyframes the pause judge sends: frame times, the decoder, the redaction check at the
// decoded time, the private frame files and the transcript context of each pause.
class JudgeKeyframes
{
public:
    // Where the kept content ends before the pause and starts again after it: "5.0s 8.0s 10.0s
    // 12.0s 15.5s".
    [[nodiscard]] static QString transcriptContext(const project::PauseEntry &pause, const project::EDL &cut);
    // `count` (at least 1) evenly spread times inside the pause, none below 0; the start alone
    // when the end is not after it.
    [[nodiscard]] static QList<double> sampleTimes(double startS, double endS, int count);

    // One decoded frame: the image as JPEG bytes and the time the decoder actually returned.
    struct DecodedFrame
    {
        QByteArray jpeg;
        double actualS = 0;
    };
    // Decodes the frame nearest a time; none when it cannot. Called on a worker thread.
    using FrameSource = std::function<std::optional<DecodedFrame>(double timeS)>;
    // The keyframe loop: up to three frames per pause, each refused when its decoded time touches
    // a redacted or removed passage, written as "<pause id>-<index>.jpg" (0600) into `frameDir`.
    // Blocks: call it off the GUI thread.
    [[nodiscard]] static QList<VisionPause> keptFrames(const QList<project::PauseEntry> &pauses,
                                                       const QString &frameDir, const project::EDL &cut,
                                                       const project::RedactionFrameGuard &frameGuard,
                                                       const FrameSource &frames);
    // The default sampler: one decoder for the whole source, frames scaled to fit 640 × 360,
    // JPEG quality 85; the guard is the cut's own marks. A source that cannot be decoded gives
    // no pauses.
    [[nodiscard]] static QCoro::Task<QList<VisionPause>>
    sampleFrames(QList<project::PauseEntry> pauses, QString source, QString frameDir, project::EDL cut);

    // The keyframe folders live here: "lumvarde-judge-frames-<UUID>".
    [[nodiscard]] static QString frameFolderPrefix();
    // A new private keyframe folder (0700) in the per-user runtime folder: its path, or an empty
    // path and the system's reason it could not be made.
    [[nodiscard]] static std::pair<QString, QString> makeFrameFolder();
    // Removes a keyframe folder on a file worker; an empty path does nothing.
    [[nodiscard]] static QFuture<void> removeFrameFolder(const QString &path);
    // Removes keyframe folders of earlier runs (a crash, say) in `folder` that are at least
    // `minimumAgeSeconds` old; only this user's real folders with the prefix are touched.
    // Returns how many were removed. Never fails.
    static int removeLeftoverFrameFolders(const QString &folder, double minimumAgeSeconds,
                                          const QDateTime &now);
};

} // namespace lumvarde::cut
