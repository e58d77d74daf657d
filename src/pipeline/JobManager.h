#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "execution/ProgressActivity.h"
#include "execution/Run.h"
#include "pipeline/PipelinePhaseRow.h"
#include "pipeline/PipelineStage.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "support/ActiveJobRegistry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace execution {
class Job;
}
} // namespace lumvarde

namespace lumvarde::pipeline {

class PipelineFactorStore;
class PipelineStepLauncher;

// Turns one project's source video into a proposed cut: transcription (transcript.json), transcript
// cleaning (transcript.clean.json), transcript packing and the cut decision (edit.edl.json), as
// four engine jobs in the edit folder, one after the other. While it runs it publishes the overall
// and per-stage progress, the running stage's engine messages and liveness, each finished stage's
// duration, every stage's warnings and the cut decision's notices; it answers the stall state and
// the phase rows at any instant, and teaches each finished stage's duration to the speed factors.
//
// runPipeline() ends when the run has ended; its outcome is status(), and run() follows it (its
// percent is the overall percentage, its job the running step's). cancel() takes effect at once:
// the run's cancel handle, which every step was given, stops the running step; the status reads
// cancelled while the stopped step's child may still be shutting down, and hasRunningJob() stays
// true until it has exited. A later run on the same manager starts afresh; nothing of a superseded
// run reaches it. Every property notifies only on a real change. GUI thread only.
class JobManager : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the owner of a pipeline run")
    Q_PROPERTY(StatusKind statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(int currentStage READ currentStageValue NOTIFY currentStageChanged)
    Q_PROPERTY(double overallPct READ overallPct NOTIFY overallPctChanged)
    Q_PROPERTY(QString stageMessage READ stageMessageText NOTIFY stageMessageChanged)
    Q_PROPERTY(double currentStagePct READ currentStagePct NOTIFY currentStagePctChanged)
    Q_PROPERTY(
        bool currentStageHeartbeatSeen READ currentStageHeartbeatSeen NOTIFY currentStageHeartbeatSeenChanged)
    Q_PROPERTY(QString currentStageEngineMessage READ currentStageEngineMessageText NOTIFY
                   currentStageEngineMessageChanged)
    Q_PROPERTY(QStringList warningTexts READ warningTexts NOTIFY warningsChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY statusChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    Q_PROPERTY(lumvarde::execution::Run *run READ run CONSTANT)

public:
    enum class StatusKind { Succeeded, Failed, Idle, Running, Cancelled };
    Q_ENUM(StatusKind)

    class Status
    {
    public:
        Status() = default; // idle
        [[nodiscard]] static Status idle() { return {}; }
        [[nodiscard]] static Status running() { return Status(StatusKind::Running); }
        [[nodiscard]] static Status cancelled() { return Status(StatusKind::Cancelled); }
        // `edl` is the path of the proposed cut.
        [[nodiscard]] static Status succeeded(const QString &edl);
        [[nodiscard]] static Status failed(PipelineStage stage, execution::EngineError error);

        [[nodiscard]] StatusKind kind() const { return m_kind; }
        [[nodiscard]] const std::optional<QString> &edl() const { return m_edl; }
        [[nodiscard]] std::optional<PipelineStage> failedStage() const { return m_failedStage; }
        [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }

        friend bool operator==(const Status &, const Status &) = default;

    private:
        explicit Status(StatusKind kind) : m_kind(kind) {}
        StatusKind m_kind = StatusKind::Idle;
        std::optional<QString> m_edl;
        std::optional<PipelineStage> m_failedStage;
        std::optional<execution::EngineError> m_error;
    };

    // One warning a stage's job reported.
    struct StageWarning
    {
        QUuid id;
        PipelineStage stage = PipelineStage::Transcribe;
        QString text;
        friend bool operator==(const StageWarning &, const StageWarning &) = default;
    };

    using Clock = std::function<QDateTime()>;

    static constexpr double pollInterval = 0.02;

    // `engine`, `factors` and `registry` must outlive the manager; the registry (which quitting
    // and installing an update ask) learns of every run. Without a clock the wall clock is used.
    JobManager(std::shared_ptr<PipelineStepLauncher> engine, Clock now, PipelineFactorStore &factors,
               support::ActiveJobRegistry &registry, QObject *parent = nullptr);
    // Over the application's engine client (the one the launch builds from the settings).
    JobManager(execution::EngineClient engine, Clock now, PipelineFactorStore &factors,
               support::ActiveJobRegistry &registry, QObject *parent = nullptr);
    ~JobManager() override;

    // Runs the four stages over `source` into `editDir`, cutting at `grade`. The source duration
    // is the base of the time estimates and the speed factors; without it nothing is learned.
    // While a run is under way a second one is refused. Cancelling `cancel` (the handle of a run
    // this proposal is part of) cancels it.
    QCoro::Task<> runPipeline(QString source, QString editDir, execution::EngineClient::CutGrade grade,
                              std::optional<double> sourceDurationSeconds,
                              support::CancellationToken cancel = {});
    // Stops a running pipeline at once; does nothing otherwise.
    Q_INVOKABLE void cancel();

    // Whether the running stage has gone quiet for longer than expected.
    [[nodiscard]] execution::ProgressActivity activity(const QDateTime &at) const;
    // The four proposal stages as rows of the phase list.
    [[nodiscard]] QList<PipelinePhaseRow> phaseRows(const QDateTime &at) const;

    // The job-bearing model's side.
    [[nodiscard]] bool isRunning() const { return m_status.kind() == StatusKind::Running; }
    // Also true while a cancelled step's child is still shutting down.
    [[nodiscard]] bool hasRunningJob() const override;
    Q_INVOKABLE void cancelRunningJobs() override { cancel(); }

    [[nodiscard]] execution::Run *run() const { return m_run; }
    [[nodiscard]] const Status &status() const { return m_status; }
    [[nodiscard]] StatusKind statusKind() const { return m_status.kind(); }
    [[nodiscard]] std::optional<PipelineStage> currentStage() const { return m_currentStage; }
    [[nodiscard]] double overallPct() const { return m_overallPct; }
    [[nodiscard]] const std::optional<QString> &stageMessage() const { return m_stageMessage; }
    [[nodiscard]] const QHash<PipelineStage, double> &stageDurations() const { return m_stageDurations; }
    [[nodiscard]] std::optional<QDateTime> currentStageStartedAt() const { return m_currentStageStartedAt; }
    [[nodiscard]] double currentStagePct() const { return m_currentStagePct; }
    [[nodiscard]] std::optional<double> sourceDurationSeconds() const { return m_sourceDurationSeconds; }
    [[nodiscard]] std::optional<QDateTime> currentStageLastEventAt() const
    {
        return m_currentStageLastEventAt;
    }
    [[nodiscard]] const std::optional<QString> &currentStageRawLine() const { return m_currentStageRawLine; }
    [[nodiscard]] bool currentStageHeartbeatSeen() const { return m_currentStageHeartbeatSeen; }
    [[nodiscard]] const std::optional<QString> &currentStageEngineMessage() const
    {
        return m_currentStageEngineMessage;
    }
    [[nodiscard]] std::optional<bool> currentStageModelCached() const { return m_currentStageModelCached; }
    [[nodiscard]] std::optional<QDateTime> currentStagePctUpdatedAt() const
    {
        return m_currentStagePctUpdatedAt;
    }
    [[nodiscard]] const QList<StageWarning> &warnings() const { return m_warnings; }
    [[nodiscard]] const std::optional<execution::EngineRunNotices> &cutDecisionRun() const
    {
        return m_cutDecisionRun;
    }

    // QML-facing forms.
    [[nodiscard]] int currentStageValue() const { return m_currentStage ? int(*m_currentStage) : -1; }
    [[nodiscard]] QString stageMessageText() const { return m_stageMessage.value_or(QString()); }
    [[nodiscard]] QString currentStageEngineMessageText() const
    {
        return m_currentStageEngineMessage.value_or(QString());
    }
    [[nodiscard]] QStringList warningTexts() const;

Q_SIGNALS:
    void statusChanged();
    void currentStageChanged();
    void overallPctChanged();
    void stageMessageChanged();
    void stageDurationsChanged();
    void currentStageStartedAtChanged();
    void currentStagePctChanged();
    void sourceDurationSecondsChanged();
    void currentStageLastEventAtChanged();
    void currentStageRawLineChanged();
    void currentStageHeartbeatSeenChanged();
    void currentStageEngineMessageChanged();
    void currentStageModelCachedChanged();
    void currentStagePctUpdatedAtChanged();
    void warningsChanged();
    void cutDecisionRunChanged();
    void hasRunningJobChanged();

private:
    // Clears what the engine reported about the current stage: its percentage, times, last line.
    void resetCurrentStageProgress();
    using JobMaker = std::function<std::shared_ptr<execution::Job>(const support::CancellationToken &cancel)>;

    // Runs one stage to its end. `output` is the file the stage must leave behind, when it has
    // one. False when the run is over: failed, cancelled or superseded.
    QCoro::Task<bool> drive(PipelineStage stage, JobMaker makeJob, std::optional<QString> output,
                            execution::RunGuard guard);
    void absorbProgress(PipelineStage stage, const execution::Job &job);
    void keepWarnings(PipelineStage stage, const execution::Job &job);
    // What the time estimate needs of the running stage.
    [[nodiscard]] PipelineTimeEstimate::RunningStage runningStage(PipelineStage stage, double factor) const;
    void failStage(PipelineStage stage, const execution::EngineError &error);

    void setStatus(const Status &status);
    void updateHasRunningJob();
    template <typename T> void assign(T &field, const T &value, void (JobManager::*changed)());

    const std::shared_ptr<PipelineStepLauncher> m_engine;
    const Clock m_now;
    PipelineFactorStore &m_factors;

    Status m_status;
    std::optional<PipelineStage> m_currentStage;
    double m_overallPct = 0;
    std::optional<QString> m_stageMessage;
    QHash<PipelineStage, double> m_stageDurations;
    std::optional<QDateTime> m_currentStageStartedAt;
    double m_currentStagePct = 0;
    std::optional<double> m_sourceDurationSeconds;
    std::optional<QDateTime> m_currentStageLastEventAt;
    std::optional<QString> m_currentStageRawLine;
    bool m_currentStageHeartbeatSeen = false;
    std::optional<QString> m_currentStageEngineMessage;
    std::optional<bool> m_currentStageModelCached;
    std::optional<QDateTime> m_currentStagePctUpdatedAt;
    QList<StageWarning> m_warnings;
    std::optional<execution::EngineRunNotices> m_cutDecisionRun;

    // The run in progress: its generation drops a superseded run's late results, its cancel
    // handle stops the running step, and it holds that step's job.
    execution::Run *m_run = nullptr;
    std::shared_ptr<execution::Job> m_stoppingJob;
    QMetaObject::Connection m_stoppingJobAlive;
    std::optional<QUrl> m_lastJobOutput;
    bool m_hasRunningJob = false;
};

} // namespace lumvarde::pipeline

Q_DECLARE_METATYPE(lumvarde::pipeline::JobManager::Status)
