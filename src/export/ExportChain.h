#pragma once

#include "execution/Job.h"
#include "execution/SequentialRun.h"
#include "pipeline/PipelinePhaseRow.h"
#include "support/EditFolder.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace lumvarde {

namespace project {
struct EDL;
}
struct ExportContext;
struct ExportOptions;

// The run of one export: its steps (render.mp4, the optional music bed, the optional ProRes master
// or the master in place of an MP4 the engine refused, the captions, the optional English
// subtitles, the proof that the cut stayed the same) one after the other, each stopped by the
// run's cancel handle. It reads the edit folder before the first step, shows the step at work (its
// percent, kept within 0-100, its message and its job) and settles as the export does. The steps
// share the export's context, which its model owns.
class ExportChain : public execution::SequentialRun
{
    Q_OBJECT

public:
    ExportChain(ExportContext &context, QObject *parent);
    ~ExportChain() override;

    // Reads the edit folder, then runs the steps; ends when the export has ended. A second call
    // while one reads or runs returns at once and changes nothing.
    QCoro::Task<> exportCut(ExportOptions options, bool includeMaster);
    // Abandons an export still reading its edit folder.
    void abandonStart() { invalidate(); }

    // The progress row of the running step at `now`, or none while nothing runs.
    [[nodiscard]] std::optional<pipeline::PipelinePhaseRow::Running> status(const QDateTime &now) const;
    [[nodiscard]] std::optional<QDateTime> stepStartedAt() const;
    [[nodiscard]] std::optional<QDateTime> stepLastEventAt() const;
    [[nodiscard]] std::optional<QDateTime> stepPctUpdatedAt() const;
    [[nodiscard]] bool stepHeartbeatSeen() const;
    [[nodiscard]] std::optional<double> keptDurationSeconds() const;
    // The step's end is no longer watched (a cancel, the end of the export).
    void stopWatchingStep();

    // --- The steps' arguments and texts (pure) ---
    [[nodiscard]] static QString stepLabel(const QString &step);
    [[nodiscard]] static std::optional<QString> brollSummaryText(std::optional<qint64> applied,
                                                                 std::optional<qint64> dropped);
    [[nodiscard]] static bool captionsDelivered(const QString &captions, const execution::Job &job,
                                                const std::optional<execution::Job::FileStamp> &before);
    [[nodiscard]] static QStringList mp4RenderArguments(const QString &edl, const QString &out,
                                                        const QString &loudnessProfile,
                                                        const std::optional<QString> &source);
    [[nodiscard]] static QStringList masterRenderArguments(const QString &edl, const QString &out,
                                                           const std::optional<QString> &source);
    [[nodiscard]] static QStringList captionsArguments(const QString &edl,
                                                       const std::optional<QString> &transcript,
                                                       const QString &base, bool polish, bool glossary);
    // The transcript the captions are made from, for the folder's cut: the reference as given
    // (relative to the cut's folder), or its cleaned sibling when that exists. Reads the cut.
    [[nodiscard]] static std::optional<QString> captionsTranscript(const support::EditFolder &folder);
    // The same for a cut already read from `folder`.
    [[nodiscard]] static std::optional<QString> captionsTranscript(const project::EDL &cut,
                                                                   const QString &folder);
    // The same for the cut the folder's owner holds, looked up on the export's worker.
    [[nodiscard]] static QFuture<std::optional<QString>>
    captionsTranscriptOffThread(std::optional<project::EDL> cut, QString folder);

private:
    struct StartReading;
    [[nodiscard]] QFuture<StartReading> readStartOffThread() const;
    // Whether the export shows a step at work.
    [[nodiscard]] bool exporting() const;
    // Removes the project's record of an export stopped by leaving it, if there is one, and then
    // has the project read again.
    QCoro::Task<> clearStoppedExport();

    ExportContext &m_context;
    // An export is reading its edit folder and has not begun its first step yet.
    bool m_readingStart = false;
};

} // namespace lumvarde
