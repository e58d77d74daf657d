#include "pipeline/JobManager.h"

#include "execution/Job.h"
#include "pipeline/EngineClientPipelineSteps.h"
#include "pipeline/PipelineFactorStore.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Property.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

JobManager::Status JobManager::Status::succeeded(const QString &edl)
{
    Status status(StatusKind::Succeeded);
    status.m_edl = edl;
    return status;
}

JobManager::Status JobManager::Status::failed(PipelineStage stage, execution::EngineError error)
{
    Status status(StatusKind::Failed);
    status.m_failedStage = stage;
    status.m_error = std::move(error);
    return status;
}

JobManager::JobManager(std::shared_ptr<PipelineStepLauncher> engine, Clock now, PipelineFactorStore &factors,
                       support::ActiveJobRegistry &registry, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)),
      m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })), m_factors(factors),
      m_run(new execution::Run(this))
{
    // Quitting and installing an update ask the registry whether a proposal is still running.
    registry.registerModel(this);
}

JobManager::JobManager(execution::EngineClient engine, Clock now, PipelineFactorStore &factors,
                       support::ActiveJobRegistry &registry, QObject *parent)
    : JobManager(std::make_shared<EngineClientPipelineSteps>(std::move(engine)), std::move(now), factors,
                 registry, parent)
{
}

JobManager::~JobManager() = default;

void JobManager::resetCurrentStageProgress()
{
    assign(m_currentStagePct, 0.0, &JobManager::currentStagePctChanged);
    assign(m_currentStagePctUpdatedAt, std::optional<QDateTime>(),
           &JobManager::currentStagePctUpdatedAtChanged);
    assign(m_currentStageLastEventAt, std::optional<QDateTime>(),
           &JobManager::currentStageLastEventAtChanged);
    assign(m_currentStageRawLine, std::optional<QString>(), &JobManager::currentStageRawLineChanged);
    assign(m_currentStageHeartbeatSeen, false, &JobManager::currentStageHeartbeatSeenChanged);
    assign(m_currentStageEngineMessage, std::optional<QString>(),
           &JobManager::currentStageEngineMessageChanged);
    assign(m_currentStageModelCached, std::optional<bool>(), &JobManager::currentStageModelCachedChanged);
}

template <typename T> void JobManager::assign(T &field, const T &value, void (JobManager::*changed)())
{
    if (support::assignIfChanged(field, value))
        Q_EMIT(this->*changed)();
}

void JobManager::setStatus(const Status &status)
{
    assign(m_status, status, &JobManager::statusChanged);
    updateHasRunningJob();
}

bool JobManager::hasRunningJob() const
{
    return isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

void JobManager::updateHasRunningJob()
{
    assign(m_hasRunningJob, hasRunningJob(), &JobManager::hasRunningJobChanged);
}

QStringList JobManager::warningTexts() const
{
    QStringList texts;
    texts.reserve(m_warnings.size());
    for (const StageWarning &warning : m_warnings)
        texts.append(warning.text);
    return texts;
}

QCoro::Task<> JobManager::runPipeline(QString source, QString editDir,
                                      execution::EngineClient::CutGrade grade,
                                      std::optional<double> sourceDurationSeconds,
                                      support::CancellationToken cancel)
{
    if (isRunning()) {
        qCWarning(Log::engine) << "a proposal run is already under way; the new one is not started";
        co_return;
    }
    const execution::RunGuard guard = m_run->begin();
    connect(cancel.notifier(), &support::CancellationNotifier::cancelled, m_run, [this, guard] {
        if (guard.still())
            this->cancel();
    });

    assign(m_overallPct, 0.0, &JobManager::overallPctChanged);
    assign(m_stageMessage, std::optional<QString>(), &JobManager::stageMessageChanged);
    if (!m_warnings.isEmpty()) {
        m_warnings.clear();
        Q_EMIT warningsChanged();
    }
    assign(m_cutDecisionRun, std::optional<execution::EngineRunNotices>(),
           &JobManager::cutDecisionRunChanged);
    assign(m_stageDurations, QHash<PipelineStage, double>(), &JobManager::stageDurationsChanged);
    assign(m_currentStageStartedAt, std::optional<QDateTime>(), &JobManager::currentStageStartedAtChanged);
    resetCurrentStageProgress();
    assign(m_sourceDurationSeconds, sourceDurationSeconds, &JobManager::sourceDurationSecondsChanged);
    m_lastJobOutput.reset();
    setStatus(Status::running());
    qCInfo(Log::engine) << "proposal run started";

    const support::EditFolder folder(editDir);
    const QString transcript = folder.transcript();
    const QString cleanTranscript = folder.cleanTranscript();
    const QString edl = folder.cut();
    const std::shared_ptr<PipelineStepLauncher> engine = m_engine;

    // Each job is made only when its stage begins.
    struct Stage
    {
        PipelineStage stage;
        JobMaker makeJob;
        std::optional<QString> output;
    };
    const QList<Stage> stages{
        {PipelineStage::Transcribe,
         [engine, source, transcript](const support::CancellationToken &cancel) {
             return engine->transcribe(source, transcript, cancel);
         },
         transcript},
        {PipelineStage::CleanTranscript,
         [engine, transcript, cleanTranscript](const support::CancellationToken &cancel) {
             return engine->cleanTranscript(transcript, cleanTranscript, cancel);
         },
         cleanTranscript},
        // Packing writes what the engine decides into the folder; there is no one file to check.
        {PipelineStage::PackTranscripts,
         [engine, editDir](const support::CancellationToken &cancel) {
             return engine->packTranscripts(editDir, cancel);
         },
         std::nullopt},
        {PipelineStage::CutDecision,
         [engine, editDir, source, grade](const support::CancellationToken &cancel) {
             return engine->cutDecision(editDir, source, grade, cancel);
         },
         edl},
    };
    for (const Stage &stage : stages) {
        QCoro::Task<bool> driving = drive(stage.stage, stage.makeJob, stage.output, guard);
        const bool succeeded = co_await std::move(driving);
        if (!succeeded)
            co_return;
    }
    if (!guard.still() || !isRunning())
        co_return;

    assign(m_currentStage, std::optional<PipelineStage>(), &JobManager::currentStageChanged);
    assign(m_currentStageStartedAt, std::optional<QDateTime>(), &JobManager::currentStageStartedAtChanged);
    assign(m_overallPct, 100.0, &JobManager::overallPctChanged);
    m_run->setPercent(m_overallPct);
    // The cut is where this run told the engine to write it and where the stage's check found a
    // new file; an "output" the engine reports elsewhere is not taken for it.
    setStatus(Status::succeeded(edl));
    guard.succeed();
    qCInfo(Log::engine) << "proposal run succeeded";
}

QCoro::Task<bool> JobManager::drive(PipelineStage stage, JobMaker makeJob, std::optional<QString> output,
                                    execution::RunGuard guard)
{
    if (!guard.still())
        co_return false;

    assign(m_currentStage, std::optional<PipelineStage>(stage), &JobManager::currentStageChanged);
    assign(m_stageMessage, std::optional<QString>(), &JobManager::stageMessageChanged);
    resetCurrentStageProgress();

    const QDateTime start = m_now();
    assign(m_currentStageStartedAt, std::optional<QDateTime>(start),
           &JobManager::currentStageStartedAtChanged);

    // The stamp tells a file this stage wrote from one an earlier run left behind.
    const std::optional<execution::Job::FileStamp> stamp =
        output ? execution::Job::fileStamp(*output) : std::nullopt;

    const std::shared_ptr<execution::Job> job = makeJob(guard.token());
    if (!job) {
        failStage(stage, execution::EngineError::launchFailed(PipelineStages::stepName(stage),
                                                              u"the step could not be made"_s));
        co_return false;
    }
    m_run->setJob(job);

    execution::Job::ProgressCallback onProgress = [this, stage, guard](execution::Job *progress) {
        if (guard.still())
            absorbProgress(stage, *progress);
    };
    QCoro::Task<execution::Job::State> waiting = job->awaitTerminal(pollInterval, std::move(onProgress));
    const execution::Job::State state = co_await std::move(waiting);
    if (!guard.still()) {
        // A step the user stopped still tells what it warned of, unless a later run has begun
        // (that one then holds the run, or stopped a step of its own).
        if (m_run->cancelled() && m_stoppingJob == job)
            keepWarnings(stage, *job);
        co_return false;
    }

    m_run->setJob(nullptr);
    keepWarnings(stage, *job);

    switch (state.kind()) {
    case execution::Job::StateKind::Succeeded: {
        if (output && !execution::Job::isNonEmptyFile(*output, stamp)) {
            failStage(stage, execution::Job::missingFileError(PipelineStages::stepName(stage), *output));
            co_return false;
        }
        m_lastJobOutput = state.output();
        if (stage == PipelineStage::CutDecision) {
            assign(
                m_cutDecisionRun,
                std::optional<execution::EngineRunNotices>(execution::EngineRunNotices::next(job->notices())),
                &JobManager::cutDecisionRunChanged);
        }
        const QDateTime end = m_now();
        const double duration = double(start.msecsTo(end)) / 1000.0;
        QHash<PipelineStage, double> durations = m_stageDurations;
        durations.insert(stage, duration);
        assign(m_stageDurations, durations, &JobManager::stageDurationsChanged);
        assign(m_currentStageStartedAt, std::optional<QDateTime>(),
               &JobManager::currentStageStartedAtChanged);
        assign(m_currentStageLastEventAt, std::optional<QDateTime>(),
               &JobManager::currentStageLastEventAtChanged);
        assign(m_currentStagePct, 100.0, &JobManager::currentStagePctChanged);
        assign(m_currentStagePctUpdatedAt, std::optional<QDateTime>(),
               &JobManager::currentStagePctUpdatedAtChanged);
        m_factors.record(stage, duration, m_sourceDurationSeconds);
        assign(m_overallPct, double(int(stage) * 25 + 25), &JobManager::overallPctChanged);
        m_run->setPercent(m_overallPct);
        qCInfo(Log::engine) << "stage" << PipelineStages::stepName(stage) << "took" << duration << "s";
        co_return true;
    }
    case execution::Job::StateKind::Failed:
        failStage(stage, *state.error());
        co_return false;
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        failStage(stage, execution::EngineError::launchFailed(PipelineStages::stepName(stage),
                                                              u"job did not reach a terminal state"_s));
        co_return false;
    }
    co_return false;
}

void JobManager::keepWarnings(PipelineStage stage, const execution::Job &job)
{
    const QStringList jobWarnings = job.warnings();
    if (jobWarnings.isEmpty())
        return;
    for (const QString &text : jobWarnings)
        m_warnings.append({QUuid::createUuid(), stage, text});
    Q_EMIT warningsChanged();
}

void JobManager::failStage(PipelineStage stage, const execution::EngineError &error)
{
    qCWarning(Log::engine) << "stage" << PipelineStages::stepName(stage)
                           << "failed:" << Log::priv(error.description());
    assign(m_currentStage, std::optional<PipelineStage>(), &JobManager::currentStageChanged);
    setStatus(Status::failed(stage, error));
    m_run->fail(error.reason());
}

void JobManager::absorbProgress(PipelineStage stage, const execution::Job &job)
{
    assign(m_stageMessage, job.message(), &JobManager::stageMessageChanged);
    m_run->setMessage(job.messageText());
    if (job.pct() != m_currentStagePct)
        assign(m_currentStagePctUpdatedAt, std::optional<QDateTime>(m_now()),
               &JobManager::currentStagePctUpdatedAtChanged);
    assign(m_currentStagePct, job.pct(), &JobManager::currentStagePctChanged);
    assign(m_currentStageLastEventAt, job.lastEventAt(), &JobManager::currentStageLastEventAtChanged);
    assign(m_currentStageRawLine, job.lastRawLine(), &JobManager::currentStageRawLineChanged);
    assign(m_currentStageHeartbeatSeen, job.heartbeatSeen(), &JobManager::currentStageHeartbeatSeenChanged);
    assign(m_currentStageEngineMessage, job.engineMessage(), &JobManager::currentStageEngineMessageChanged);
    assign(m_currentStageModelCached, job.modelCached(), &JobManager::currentStageModelCachedChanged);
    // Each stage owns a quarter of the bar, in pipeline order.
    assign(m_overallPct, int(stage) * 25 + job.pct() / 100 * 25, &JobManager::overallPctChanged);
    m_run->setPercent(m_overallPct);
}

void JobManager::cancel()
{
    if (!isRunning())
        return;
    if (const std::shared_ptr<execution::Job> &running = m_run->sharedJob()) {
        disconnect(m_stoppingJobAlive);
        m_stoppingJob = running;
        m_stoppingJobAlive = connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this,
                                     &JobManager::updateHasRunningJob);
    }
    // The running step was given the run's cancel handle: cancelling the run stops it.
    m_run->cancel();
    m_run->setJob(nullptr);
    assign(m_currentStage, std::optional<PipelineStage>(), &JobManager::currentStageChanged);
    assign(m_currentStageStartedAt, std::optional<QDateTime>(), &JobManager::currentStageStartedAtChanged);
    assign(m_currentStageLastEventAt, std::optional<QDateTime>(),
           &JobManager::currentStageLastEventAtChanged);
    setStatus(Status::cancelled());
    qCInfo(Log::engine) << "proposal run cancelled";
}

PipelineTimeEstimate::RunningStage JobManager::runningStage(PipelineStage stage, double factor) const
{
    PipelineTimeEstimate::RunningStage running;
    running.stage = stage;
    running.baseDuration = m_sourceDurationSeconds;
    running.factor = factor;
    running.startedAt = m_currentStageStartedAt;
    running.lastEventAt = m_currentStageLastEventAt;
    running.heartbeatSeen = m_currentStageHeartbeatSeen;
    running.pct = m_currentStagePct;
    running.pctUpdatedAt = m_currentStagePctUpdatedAt;
    return running;
}

execution::ProgressActivity JobManager::activity(const QDateTime &at) const
{
    if (!m_currentStage)
        return execution::ProgressActivity::active();
    const double factor =
        PipelineTimeEstimate::effectiveFactor(*m_currentStage, m_factors.factor(*m_currentStage));
    return PipelineTimeEstimate::activity(runningStage(*m_currentStage, factor), at);
}

QList<PipelinePhaseRow> JobManager::phaseRows(const QDateTime &at) const
{
    const QHash<PipelineStage, double> learned = m_factors.allFactors();
    QList<PipelinePhaseRow> rows;
    for (const PipelineStage stage : PipelineStages::proposeCases()) {
        if (const auto done = m_stageDurations.constFind(stage); done != m_stageDurations.cend()) {
            rows.append({stage, PipelinePhaseRow::Done{*done}});
            continue;
        }
        const auto stored = learned.constFind(stage);
        const double factor = PipelineTimeEstimate::effectiveFactor(
            stage, stored == learned.cend() ? std::nullopt : std::optional<double>(*stored));
        if (m_currentStage == stage) {
            rows.append({stage, PipelineTimeEstimate::running(runningStage(stage, factor), at)});
            continue;
        }
        rows.append({stage, PipelinePhaseRow::Pending{PipelineTimeEstimate::expectedDuration(
                                stage, m_sourceDurationSeconds, factor)}});
    }
    return rows;
}

} // namespace lumvarde::pipeline

#include "moc_JobManager.cpp"
