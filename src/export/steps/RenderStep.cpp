/*
 * Renders the MP4 and decides what the rest of the chain works with. After a successful render it
 * records the time taken, reports the b-roll counts, checks the file and puts its path into the
 * context's delivered. A render refused for picture and sound out of sync puts the master's path
 * there instead and lets the chain go on. Other failures settle the step as failed.
 */
#include "export/steps/RenderStep.h"

#include "execution/requests/RenderRequest.h"
#include "export/ExportChain.h"
#include "export/ExportContext.h"
#include "export/ExportLog.h"
#include "export/ExportOutcome.h"
#include "export/ExportRefusals.h"
#include "pipeline/PipelineFactorStore.h"

using namespace Qt::StringLiterals;

namespace lumvarde {

RenderStep::RenderStep(ExportContext &context)
    : ExportStep(ExportChain::stepLabel(execution::stepName(execution::EngineStep::render)),
                 StateKind::RenderingMP4, context)
{
}

QCoro::Task<> RenderStep::work(execution::RunGuard guard)
{
    ExportContext &c = context();
    show();
    const QString mp4 = c.editFile(support::EditFile::render);
    // Every step follows the run's cancel handle: a cancel stops the step that runs.
    const std::shared_ptr<execution::Job> job =
        startWatched(execution::requests::RenderRequest::mp4(c.setup.folder.cut(), mp4,
                                                             c.options.loudnessProfile, c.source)
                         .request(),
                     guard);
    // Relies on startedAt being set once the job is watched. It is copied before the first
    // co_await because the watch is shared through the context.
    const QDateTime started = *c.watch.startedAt;
    QCoro::Task<bool> running = runEngineStep(guard, execution::EngineStep::render, job,
                                              /*persistFailure=*/true, /*deliversMP4=*/true);
    const bool rendered = co_await std::move(running);
    if (!guard.still())
        co_return;
    if (!rendered) {
        // When the master takes over, the step returns without settling, so the chain goes on to
        // the steps after it.
        if (!fallBackToTheMaster(*job))
            settleFailed(guard);
        co_return;
    }

    // Reached only after a successful render, so failed ones leave no timing behind. The store is
    // optional. Milliseconds become seconds: 90500 ms is recorded as 90.5, next to the kept
    // duration.
    if (pipeline::PipelineFactorStore *factors = c.setup.factors)
        factors->record(pipeline::PipelineStage::Render, double(started.msecsTo(c.now())) / 1000.0,
                        c.watch.keptDurationSeconds);
    const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
    // Both counts stay empty when the job sent no progress event or the event lacked them. The
    // flag passed to setBroll is true only for a dropped count above zero: 2 gives true, 0 or no
    // count gives false.
    const std::optional<qint64> applied = last ? last->brollApplied : std::nullopt;
    const std::optional<qint64> dropped = last ? last->brollDropped : std::nullopt;
    if (const std::optional<QString> summary = ExportChain::brollSummaryText(applied, dropped))
        outcome().setBroll(summary, dropped && *dropped > 0);

    QCoro::Task<std::optional<QString>> verifying = verifiedDeliveryOutput(guard, job);
    c.delivered = co_await std::move(verifying);
    // An empty path means the check has already failed the step, or that the run is no longer
    // current.
    if (!guard.still() || !c.delivered)
        co_return;
    // Comes last, so the stored failure is cleared only after the new file itself has passed the
    // check.
    QCoro::Task<> clearing = clearPersistedRenderError();
    co_await std::move(clearing);
}

bool RenderStep::fallBackToTheMaster(const execution::Job &job)
{
    const execution::Job::State ended = job.state();
    // Nothing in the context or the outcome has been touched yet, so on false the caller can
    // settle the failure as it stands.
    if (ended.kind() != execution::Job::StateKind::Failed || !ended.error() ||
        !ExportRefusals::isAVDurationRefusal(*ended.error()))
        return false;
    ExportContext &c = context();
    // Names the master before this run has rendered it; MasterStep writes to the same path and
    // checks the file there.
    c.delivered = c.editFile(support::EditFile::master);
    if (const std::optional<QString> offset = ExportRefusals::avDurationOffset(*ended.error()))
        outcome().appendWarning(
            tr("MP4 was not exported because picture and sound would be offset by %1 s.").arg(*offset));
    else
        outcome().appendWarning(tr("MP4 was not exported because picture and sound would be out of sync."));
    if (c.options.musicBed)
        outcome().appendWarning(tr("Background music was skipped because it is only added to MP4 exports."));
    // From here on MasterStep runs even if no master was asked for, and MusicBedStep returns at
    // once.
    c.fallbackFailure = *ended.error();
    return true;
}

QCoro::Task<std::optional<QString>> RenderStep::verifiedDeliveryOutput(execution::RunGuard guard,
                                                                       std::shared_ptr<execution::Job> job)
{
    ExportContext &c = context();
    std::optional<QString> reported;
    const execution::Job::State ended = job->state();
    // The path the engine reported comes first, but only as a local file from a job that
    // succeeded; otherwise the usual render path is checked.
    if (ended.kind() == execution::Job::StateKind::Succeeded && ended.output() &&
        ended.output()->isLocalFile())
        reported = ended.output()->toLocalFile();
    const QString candidate = reported.value_or(c.editFile(support::EditFile::render));
    if (execution::Job::isNonEmptyFile(candidate, c.renderStamp))
        co_return candidate;
    if (!guard.still())
        co_return std::nullopt;
    const QString text =
        reported
            ? tr("The render ended without a usable new video at %1. Start the export again.").arg(candidate)
            : tr("The render named no output file, and %1 holds no new video. Start the export again.")
                  .arg(candidate);
    const QString render = execution::stepName(execution::EngineStep::render);
    const execution::EngineError error = execution::EngineError::appRefusal(render, text);
    exportlog::failure("export delivery artifact missing:", candidate);
    // The engine step itself succeeded, so runEngineStep has not set the earlier MP4 aside; that
    // has to happen here.
    c.setAsidePreviousMP4();
    failWith(guard, error);
    QCoro::Task<> persisting = persistRenderError(render, error);
    co_await std::move(persisting);
    co_return std::nullopt;
}

} // namespace lumvarde

#include "moc_RenderStep.cpp"
