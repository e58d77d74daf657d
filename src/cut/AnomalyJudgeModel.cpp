/*
 * Re-runs the engine's cut decision with the anomaly judge switched on, then has the anomaly rows
 * apply what the judge stored. run() hands a plan to runTracked(), reads the written cut back from
 * disk, and passes that cut on together with the run's lease. Success is set only after the file
 * has loaded and the suggestions have been applied. Two guards are checked after the waits: one
 * for this object still existing, one for the run still being the current one.
 */
#include "cut/AnomalyJudgeModel.h"
#include "execution/Run.h"

#include "support/Log.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

// The grade given here is only a fallback: run() takes the grade from the cut on disk when that
// can be read. The step's text names the noise check as the holder of the cut.
AnomalyJudgeModel::AnomalyJudgeModel(execution::EngineClient engine, support::EditFolder folder,
                                     QString source, execution::EngineClient::CutGrade grade,
                                     AnomalyRowModel *anomalyModel, IntensitySource intensity,
                                     double pollInterval, support::ActiveJobRegistry &registry,
                                     QObject *parent)
    : TrackedJobModel(
          std::move(engine), std::move(folder), pollInterval, registry,
          project::EDLWriteStep{
              u"anomalyJudge"_s,
              tr("the noise check", "the step that holds the cut while the noise check rewrites it")},
          parent),
      m_source(std::move(source)), m_grade(grade), m_anomalyModel(anomalyModel),
      m_intensity(std::move(intensity))
{
}

execution::requests::InterviewIntensity
AnomalyJudgeModel::intensityOf(preferences::Settings::InterviewIntensity intensity)
{
    using Intensity = preferences::Settings::InterviewIntensity;
    switch (intensity) {
    case Intensity::low:
        return execution::requests::InterviewIntensity::low;
    case Intensity::balanced:
        return execution::requests::InterviewIntensity::balanced;
    case Intensity::high:
        return execution::requests::InterviewIntensity::high;
    }
    // Reached only by a value outside the three enumerators, which is then treated as balanced.
    return execution::requests::InterviewIntensity::balanced;
}

QCoro::Task<> AnomalyJudgeModel::run()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Read once before the run starts, so a setting changed while the run waits does not alter the
    // request.
    const execution::requests::InterviewIntensity intensity = intensityOf(m_intensity());
    RunPlan plan = cutDecisionPlan(
        u"anomaly-judge re-run failed: %1"_s, u"anomaly-judge run did not reach a terminal state"_s,
        [this, intensity](const CutBefore &before) {
            // The plan calls this with the cut as found before the run, so the request repeats
            // that cut's own grade; m_grade serves when no cut could be decoded.
            const execution::EngineClient::CutGrade grade = before.edl ? gradeOf(*before.edl) : m_grade;
            execution::requests::CutDecisionRequest request = cutDecisionRequest(grade, m_source);
            request.anomalyJudge = intensity;
            return request;
        });
    QCoro::Task<Run> running = runTracked(std::move(plan));
    const Run run = co_await std::move(running);
    // A refused run ends here without calling the reload hook. Failed runs skip the block below
    // and still reach it.
    if (!alive.still() || run.outcome == Outcome::Refused)
        co_return;
    if (run.outcome == Outcome::Succeeded) {
        QCoro::Task<ReadBack> reading = readBack(folder(), run.before.stamp);
        const ReadBack proof = co_await std::move(reading);
        if (!alive.still())
            co_return;
        // A stale guard means the state no longer belongs to this run, so the result is not
        // reported, but the reload below still happens.
        if (run.guard.still()) {
            if (proof.edl) {
                // The rows model is held weakly and may be gone or never set. The run then counts
                // as succeeded without suggestions being applied here.
                if (m_anomalyModel) {
                    // Under the run's lease, which holds the cut until its suggestions are in.
                    QCoro::Task<> applying = m_anomalyModel->applyAnomalySuggestions(*proof.edl, run.lease);
                    co_await std::move(applying);
                    if (!alive.still())
                        co_return;
                }
                // Asked again because applying the suggestions suspended this coroutine, and the
                // run may have been superseded meanwhile.
                if (run.guard.still()) {
                    setState(State::succeeded());
                    setMessage(std::nullopt);
                }
            } else {
                // A missing file carries no read error of its own, so its text comes from the
                // job's missing-file error for the cut decision step.
                const QString reason =
                    proof.missingFile
                        ? execution::Job::missingFileError(
                              execution::stepName(execution::EngineStep::cutDecision), folder().cut())
                              .detail()
                        : proof.reason;
                qCCritical(Log::engine).noquote()
                    << u"anomaly-judge wrote an EDL that failed to load: %1"_s.arg(Log::priv(reason));
                setState(State::failed(execution::EngineError::helper(
                    execution::stepName(execution::EngineStep::cutDecision),
                    tr("Anomaly suggestions could not be loaded: %1", "Anomaly judge: EDL reload failed")
                        .arg(reason),
                    true)));
            }
        }
    }
    // The local copy of the hook lives in the coroutine frame, so a callable with captures stays
    // alive while the task it returned is suspended.
    const Reload reload = onReloaded();
    QCoro::Task<> reloading = reload();
    co_await std::move(reloading);
}

} // namespace lumvarde::cut

#include "moc_AnomalyJudgeModel.cpp"
