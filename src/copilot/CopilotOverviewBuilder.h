#pragma once

#include "copilot/CopilotContext.h"
#include "cut/FrameDecoder.h"
#include "project/RedactionFrameGuard.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

// Gathers the CopilotContext of a project. Every source may be missing or refused: the builder
// never fails, each refusal only leaves its piece out. Pictures are withheld wherever a frame
// could show a passage the user removed or redacted, in this cut or any other cut of the folder,
// and while a redaction warning is open; the draft is left out unless it is newer than every cut
// of the folder and those cuts agree on their marks.
//
// Stateless. build() and the *OnWorker forms run their file and video work off the GUI thread and
// are awaited; the plain functions read files and block: call them on a worker.
namespace lumvarde::copilot::CopilotOverviewBuilder {

// The keyframes (when `includeKeyframes`), the draft and the previous episode of the series file,
// read concurrently.
[[nodiscard]] QCoro::Task<CopilotContext> build(QString editDir, QString sourcePath, bool includeKeyframes,
                                                std::optional<QString> seriesJSON);

// build() with the series file of the standard lookup (environment, the user's file, the bundled
// template), looked up anew on a worker for every call.
[[nodiscard]] QCoro::Task<CopilotContext> buildWithStandardSeries(QString editDir, QString sourcePath,
                                                                  bool includeKeyframes);

// The context that may be sent now, checked again against the folder's redaction state right
// before the opening message goes out: keyframes whose time is now at a mark are dropped (all of
// them gone gives changedBeforeSend), and the draft is dropped when it can no longer be checked.
[[nodiscard]] CopilotContext recheckedBeforeSend(const CopilotContext &context, const QString &editDir);
[[nodiscard]] QCoro::Task<CopilotContext> recheckedBeforeSendOnWorker(CopilotContext context,
                                                                      QString editDir);

struct Sampled
{
    QList<CopilotKeyframe> keyframes;
    std::optional<CopilotFramesWithheld> withheld;
    friend bool operator==(const Sampled &, const Sampled &) = default;
};

// Up to 24 keyframes of the source, JPEG quality 70 within 640 × 360, one decoder for the run.
[[nodiscard]] Sampled sampleKeyframes(const QString &editDir, const QString &sourcePath, bool enabled);

using FrameSource = std::function<std::optional<cut::FrameDecoder::Frame>(double timeS)>;
// The sampling loop over the given times: a frame is kept only when the guard allows its actually
// decoded time. No keyframe gives everyFrameAtAMark when the guard refused every time, else
// unreadable.
[[nodiscard]] Sampled sampledFrames(const QList<double> &times,
                                    const project::RedactionFrameGuard &frameGuard,
                                    const FrameSource &frames);

// The midpoints of 24 equal slices of the source (a lead margin of 5 % up to 2 s, the last 2 s
// left out when the clip is long enough), without those the guard refuses.
[[nodiscard]] QList<double> keyframeTimes(double durationS, const project::RedactionFrameGuard &frameGuard);

struct Draft
{
    QString text;
    QDateTime modified;
};
// youtube.md of the folder when no redaction warning is open and the draft can be checked.
[[nodiscard]] std::optional<Draft> readYoutubeMD(const QString &editDir);

// "Folge <nr> „<title>“ <today> Stimmung: <mood>" of the last episode in the file, each piece
// only when present; none when the file is absent, unreadable, of another shape or lists none.
[[nodiscard]] std::optional<QString> readPriorEpisode(const std::optional<QString> &seriesJSON);

// True when a draft of that date must not be used: no cut in the folder, the date missing or not
// later than any cut file's, the cuts not listable, or their marks disagreeing.
[[nodiscard]] bool draftCannotBeChecked(const std::optional<QDateTime> &modified, const QString &editDir);

// Whether the named cut files carry the same force-cut and redaction spans (as sets); fewer than
// two always agree, a file that cannot be read never does.
[[nodiscard]] bool marksAgree(const QStringList &names, const QString &editDir);

} // namespace lumvarde::copilot::CopilotOverviewBuilder
