#pragma once

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "export/RecordedSource.h"
#include "pipeline/PipelinePhaseRow.h"
#include "support/EditFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde {

namespace project {
struct EDL;
}
class ExportModel;

// The run of one export: render.mp4, the optional music bed, the optional ProRes master (or the
// master in place of an MP4 the engine refused), the captions and the optional English subtitles,
// one step after the other, each stopped by the run's cancel handle. A composite run: it follows
// the job of the step that runs, shows that step's percent (kept within 0-100) and message, and
// settles once the export has its outcome, which it writes to its model.
class ExportChain : public execution::Run
{
    Q_OBJECT

public:
    explicit ExportChain(ExportModel &model);
    ~ExportChain() override;

    // Reads the edit folder, then runs the chain; ends when the export has ended. A second call
    // while one reads or runs returns at once and changes nothing.
    QCoro::Task<> exportCut(bool includeMaster);
    // Abandons an export still reading its edit folder.
    void abandonStart() { invalidate(); }

    // The progress row of the running step at `now`, or none while nothing runs.
    [[nodiscard]] std::optional<pipeline::PipelinePhaseRow::Running> status(const QDateTime &now) const;
    [[nodiscard]] std::optional<QDateTime> stepStartedAt() const { return m_stepStartedAt; }
    [[nodiscard]] std::optional<QDateTime> stepLastEventAt() const { return m_stepLastEventAt; }
    [[nodiscard]] std::optional<QDateTime> stepPctUpdatedAt() const { return m_stepPctUpdatedAt; }
    [[nodiscard]] bool stepHeartbeatSeen() const { return m_stepHeartbeatSeen; }
    [[nodiscard]] std::optional<double> keptDurationSeconds() const { return m_keptDurationSeconds; }
    // The step's end is no longer watched (a cancel, the end of the export).
    void stopWatchingStep();

    // Shows a polled job's progress as the running step's.
    void mirror(const execution::Job &job);
    // Mirrors a polled job while `guard` is current.
    [[nodiscard]] execution::Job::ProgressCallback mirrorWhile(const execution::RunGuard &guard);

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

    // Runs the music bed on render.mp4 and swaps the version with music in after proving that
    // the cut still has `edlDigest`. False only when it made a file but the cut changed or
    // cannot be proved unchanged.
    QCoro::Task<bool> runOptionalMusicBed(execution::RunGuard guard, std::optional<QString> edlDigest);
    QCoro::Task<> persistRenderError(QString step, execution::EngineError error);
    QCoro::Task<> clearPersistedRenderError();

private:
    // What an export reads of the edit folder before its first step.
    struct StartReading
    {
        RecordedSourceCheck recorded;
        std::optional<QString> sidecarSource;
        std::optional<double> keptSeconds;
        std::optional<QString> cutDigest;
        std::optional<execution::Job::FileStamp> renderStamp;
    };
    [[nodiscard]] QFuture<StartReading> readStartOffThread() const;
    QCoro::Task<> chain(execution::RunGuard guard, bool includeMaster, StartReading start);
    // Runs one step of the chain as the followed job; false when it did not succeed.
    QCoro::Task<bool> step(execution::RunGuard guard, std::shared_ptr<execution::Job> job,
                           bool persistFailure);
    QCoro::Task<std::optional<QString>>
    verifiedDeliveryOutput(execution::RunGuard guard, std::shared_ptr<execution::Job> job,
                           std::optional<execution::Job::FileStamp> before);
    QCoro::Task<bool> verifiedMasterOutput(execution::RunGuard guard,
                                           std::optional<execution::Job::FileStamp> before,
                                           bool persistFailure);
    void combineFallbackFailure(const std::optional<execution::EngineError> &mp4Failure);
    // Fails with the cut-changed refusal, setting the outputs aside first, and stores it.
    QCoro::Task<> refuseChangedCut(bool setAsideMaster);
    void startStep();
    // Reads the cut on disk again through the folder's owner; its revision, none while it holds
    // no readable file.
    QCoro::Task<std::optional<QString>> rereadCut();

    ExportModel &m_model;
    // An export is reading its edit folder and has not begun its first step yet.
    bool m_readingStart = false;
    std::optional<QDateTime> m_stepStartedAt;
    std::optional<QDateTime> m_stepLastEventAt;
    std::optional<QDateTime> m_stepPctUpdatedAt;
    bool m_stepHeartbeatSeen = false;
    std::optional<double> m_keptDurationSeconds;
};

} // namespace lumvarde
