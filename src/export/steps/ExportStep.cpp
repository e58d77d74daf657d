/*
 * Holds what the export's steps share: starting an engine job, mirroring its progress into the
 * step's row, turning its end into an outcome, and storing or clearing the last error in the
 * project's sidecar. A step calls startWatched, then runEngineStep, which follows the job and sets
 * the failed state. The step itself then settles the run through settleFailed or failWith. The
 * steps work on one ExportContext, so after a wait the guard is asked before that shared state is
 * changed.
 */
#include "export/steps/ExportStep.h"

#include "export/ExportContext.h"
#include "export/ExportLog.h"
#include "export/ExportOutcome.h"
#include "export/ExportRefusals.h"
#include "project/ProjectStore.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

// The sidecar change that stores (or, with none, removes) the last failed step.
project::ProjectStore::Change recordRenderError(std::optional<project::RenderErrorInfo> info)
{
    // Returning no error accepts the change. The same function serves both uses, as an empty
    // `info` removes the stored failure.
    return [info](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
        state.lastRenderError = info;
        return std::nullopt;
    };
}

} // namespace

ExportStep::ExportStep(QString label, std::optional<StateKind> shows, ExportContext &context)
    : Run(std::move(label)), m_context(context), m_shows(shows)
{
}

QString ExportStep::runningText() const
{
    return runningText(m_shows);
}

QString ExportStep::runningText(std::optional<StateKind> state)
{
    // A step without a state of its own is treated as Idle, which lands in the default branch with
    // the general text.
    switch (state.value_or(StateKind::Idle)) {
    case StateKind::RenderingMP4:
        return tr("Rendering MP4…", "Export progress label");
    case StateKind::MixingMusic:
        return tr("Mixing background music…", "Export progress label");
    case StateKind::RenderingMaster:
        return tr("Rendering ProRes master…", "Export progress label");
    case StateKind::ExportingCaptions:
        return tr("Exporting subtitles…", "Export progress label");
    case StateKind::TranslatingCaptions:
        return tr("Translating subtitles (EN)…", "Export progress label");
    default:
        return tr("Export running…", "Export progress fallback label");
    }
}

ExportOutcome &ExportStep::outcome() const
{
    return m_context.outcome;
}

void ExportStep::show()
{
    // A step made without a state, such as the delivery check, leaves the previous step's state
    // showing.
    if (m_shows)
        outcome().setState(*m_shows);
}

std::shared_ptr<execution::Job> ExportStep::startWatched(const execution::EngineRequest &request,
                                                         const execution::RunGuard &guard)
{
    // The job gets the run's token, so cancelling the run reaches the engine as well.
    std::shared_ptr<execution::Job> job = m_context.engine.start(request, guard.token());
    watchAnew();
    return job;
}

// Only the times start over. The percentage shown last is kept, so a new job that reports 0 after
// one that ended on 100 counts as movement in mirror().
void ExportStep::watchAnew()
{
    ExportStepWatch &watch = m_context.watch;
    watch.startedAt = m_context.now();
    watch.lastEventAt.reset();
    watch.pctUpdatedAt.reset();
}

// Shows the job in the step while polling it to its end, then takes it down and collects its
// warnings. The job comes by shared pointer, which keeps it alive through the wait.
QCoro::Task<execution::Job::State> ExportStep::follow(execution::RunGuard guard,
                                                      std::shared_ptr<execution::Job> job)
{
    setJob(job);
    const execution::Job::State ended =
        co_await job->awaitTerminal(m_context.setup.pollInterval, mirrorWhile(guard));
    // A run that has been replaced or stopped leaves the step's job and the context's warnings
    // alone, as they may belong to its successor by now.
    if (!guard.still())
        co_return ended;
    setJob(nullptr);
    m_context.collectWarnings(*job);
    co_return ended;
}

// Gives true only for a job that succeeded in a run that still stands. False can also mean that
// the run no longer stands, so callers ask the guard before they treat it as a failure. A failure
// sets the outcome but does not settle the run; that is left to the caller.
QCoro::Task<bool> ExportStep::runEngineStep(execution::RunGuard guard, execution::EngineStep step,
                                            std::shared_ptr<execution::Job> job, bool persistFailure,
                                            bool deliversMP4)
{
    QCoro::Task<execution::Job::State> following = follow(guard, job);
    const execution::Job::State ended = co_await std::move(following);
    if (!guard.still())
        co_return false;

    const QString stepName = job->step();
    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    // The wait ended though the job did not. This is turned into a launch failure so that an
    // unfinished job is never taken for a success.
    case execution::Job::StateKind::Running: {
        if (deliversMP4)
            m_context.setAsidePreviousMP4();
        const execution::EngineError error = execution::EngineError::launchFailed(
            execution::engineModule(step), u"export step did not reach a terminal state"_s);
        outcome().setState(ExportOutcome::State::failed(error));
        if (persistFailure)
            co_await persistRenderError(stepName, error);
        co_return false;
    }
    case execution::Job::StateKind::Failed: {
        // A failed job may carry no error; a general one is put in its place so that the outcome
        // and the sidecar have a reason to show.
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            execution::engineModule(step), execution::EngineError::noReasonText()));
        const auto *exit = error.as<execution::EngineError::NonZeroExit>();
        // Exit code 130 leaves the previous MP4 where it is. Code 1, or a failure without any exit
        // code, sets it aside when this step delivers the MP4.
        if (deliversMP4 && !(exit && exit->code == 130))
            m_context.setAsidePreviousMP4();
        exportlog::stepFailure(stepName, error.description());
        // The outcome shows the wording meant for the user, while the log and the sidecar get the
        // error as it came.
        outcome().setState(ExportOutcome::State::failed(ExportRefusals::userFacingError(error, stepName)));
        if (persistFailure)
            co_await persistRenderError(stepName, error);
        co_return false;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }
    co_return true;
}

void ExportStep::mirror(const execution::Job &job)
{
    // The engine's number is shown as a percentage; whatever it sent, the row stays within 0-100.
    double pct = job.pct();
    // This must come before the clamp: NaN would pass through it unchanged and infinity would turn
    // into 100. So NaN gives 0, 130 gives 100 and -5 gives 0.
    if (!std::isfinite(pct))
        pct = 0;
    pct = std::clamp(pct, 0.0, 100.0);
    ExportStepWatch &watch = m_context.watch;
    // Compared before the shown value is overwritten. A repeated number does not renew the time,
    // so a percentage that stands still can be told from one that moves, even while events keep
    // coming.
    if (pct != watch.shownPct)
        watch.pctUpdatedAt = m_context.now();
    watch.shownPct = pct;
    setPercent(pct);
    setMessage(job.messageText());
    watch.lastEventAt = job.lastEventAt();
    // Only ever switched on here, so one heartbeat is enough for the watch to remember it.
    if (job.heartbeatSeen())
        watch.heartbeatSeen = true;
}

execution::Job::ProgressCallback ExportStep::mirrorWhile(const execution::RunGuard &guard)
{
    // The callback holds its own copy of the guard and asks it at each poll, so a late report from
    // an old run cannot change the row.
    return [this, guard](execution::Job *polled) {
        if (guard.still())
            mirror(*polled);
    };
}

void ExportStep::failWith(const execution::RunGuard &guard, const execution::EngineError &error)
{
    // The state comes first because settleFailed reads the failure reason back from the outcome.
    outcome().setState(ExportOutcome::State::failed(error));
    settleFailed(guard);
}

void ExportStep::settleFailed(const execution::RunGuard &guard)
{
    guard.fail(outcome().failureReason());
}

// Sets the outputs aside before announcing the failure, so none made from the old cut is in place
// when the export shows as failed. The error is filed under the render step, whichever step
// noticed the change.
QCoro::Task<> ExportStep::refuseChangedCut(execution::RunGuard guard, bool setAsideMaster)
{
    m_context.setAsideExportOutputs(setAsideMaster);
    const QString render = execution::stepName(execution::EngineStep::render);
    const execution::EngineError error =
        execution::EngineError::appRefusal(render, tr("The cut changed during the export. Export again."));
    failWith(guard, error);
    co_await persistRenderError(render, error);
}

// Stores the failure in the sidecar and then lets the owner reload. Step and error come by value
// because the coroutine suspends while writing.
QCoro::Task<> ExportStep::persistRenderError(QString step, execution::EngineError error)
{
    // This guard is asked only after the write, so the failure is stored even if the run has ended
    // by then; just the reload is skipped.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const project::RenderErrorInfo info =
        ExportRefusals::renderErrorInfo(step, error, QDateTime::currentDateTimeUtc());
    const QString editDir = m_context.setup.folder.path();
    if (project::ProjectStore *store = m_context.setup.projectStore) {
        // A folder that cannot be read now (moved away, its disk gone) gets the failure once it
        // can be read again.
        QFuture<project::ProjectResult<std::optional<project::ProjectState>>> writing =
            store->mutateOrKeep(editDir, recordRenderError(info));
        const project::ProjectResult<std::optional<project::ProjectState>> written = co_await writing;
        // There are two ways to end without a stored failure: an error, or a good result without a
        // state, which means the change is kept for later. Both are logged and neither prevents
        // the reload.
        if (!written.ok())
            exportlog::failure("export lastRenderError persist failed:", project::describe(written.error()));
        else if (!written.value())
            exportlog::failure("export lastRenderError kept until the project can be read again:", editDir);
    }
    if (!alive.still())
        co_return;
    if (m_context.onReloaded) {
        QCoro::Task<> reloading = m_context.onReloaded();
        co_await std::move(reloading);
    }
}

// Reads the sidecar first and writes only when an error is stored, so a project without one is not
// rewritten. Failures are logged and not raised, so they do not stop the export.
QCoro::Task<> ExportStep::clearPersistedRenderError()
{
    project::ProjectStore *store = m_context.setup.projectStore;
    if (!store)
        co_return;
    const QString editDir = m_context.setup.folder.path();
    const project::ProjectResult<std::optional<project::ProjectState>> read =
        co_await store->readSidecar(editDir);
    if (!read.ok()) {
        exportlog::failure("export lastRenderError clear failed:", project::describe(read.error()));
        co_return;
    }
    // No sidecar and a sidecar without an error are the same here: there is nothing to remove.
    if (!read.value() || !read.value()->lastRenderError)
        co_return;
    const project::ProjectResult<std::optional<project::ProjectState>> written =
        co_await store->mutate(editDir, std::nullopt, recordRenderError(std::nullopt));
    if (!written.ok())
        exportlog::failure("export lastRenderError clear failed:", project::describe(written.error()));
}

} // namespace lumvarde

#include "moc_ExportStep.cpp"
