/*
 * Runs the engine's cut decision once more inside a rewrite of the cut document. work() asks the
 * document for the lease and passes runCutDecision() as the body; that method starts the job,
 * follows its progress, keeps its notices and reloads the cut. Failures inside the body are
 * reported there, while work() reports a refused lease. The guard is checked after each wait, so a
 * run that is no longer current changes neither the step nor the context.
 */
#include "autocut/steps/CutLevelRerunStep.h"

#include "autocut/AutoCutCoordinator.h"
#include "cut/TrackedJobModel.h"
#include "execution/EngineRequest.h"
#include "execution/Job.h"
#include "project/CutDocument.h"
#include "support/Log.h"

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

CutLevelRerunStep::CutLevelRerunStep(std::shared_ptr<AutoCutContext> context)
    : AutoCutStep(texts(), std::move(context))
{
}

AutoCutStepTexts CutLevelRerunStep::texts()
{
    return {u"cutGrade"_s,
            //: auto-cut step label
            tr("Apply cut level"),
            //: auto-cut step message
            tr("Applying the cut level…"),
            //: Failure banner: the automatic cut's cut-level step
            tr("Cut level")};
}

QCoro::Task<> CutLevelRerunStep::work(execution::RunGuard guard)
{
    // One rewrite of the cut at a time, the run's own steps included: the document holds the
    // folder's lease around the engine step and its reload, and reads the cut again after it.
    const std::shared_ptr<AutoCutContext> context = m_context;
    const std::shared_ptr<project::CutDocument> document =
        project::CutDocument::of(context->parameters().folder);
    QCoro::Task<bool> rewriting =
        document->rewrite(context->parameters().owner, AutoCutCoordinator::rerunStep(),
                          [this, guard](project::CutLease) -> QCoro::Task<> {
                              // The result is dropped on purpose: runCutDecision() has already
                              // called failWith() for a failed job, and the lease ends with this
                              // body either way.
                              QCoro::Task<bool> running = runCutDecision(guard);
                              co_await std::move(running);
                          });
    const bool leased = co_await std::move(rewriting);
    if (!guard.still())
        co_return;
    // False means the rewrite was refused, so the body reported nothing and the step has to fail
    // here. A failed engine job doesn't come this way.
    if (!leased)
        failWith(guard,
                 execution::EngineError::appRefusal(execution::stepName(execution::EngineStep::cutDecision),
                                                    project::CutRegistry::refusalText()));
}

QCoro::Task<bool> CutLevelRerunStep::runCutDecision(execution::RunGuard guard)
{
    // Time may have passed while the lease was awaited, so the guard is checked before any job
    // starts.
    if (!guard.still())
        co_return false;
    const std::shared_ptr<AutoCutContext> context = m_context;
    const AutoCutParameters &p = context->parameters();
    // The re-run starts from the cut as it stands now, not as it stood when the run was queued:
    // a level or profile the user applied meanwhile is kept.
    QCoro::Task<std::optional<project::EDL>> reading = context->readCut();
    const std::optional<project::EDL> current = co_await std::move(reading);
    if (!guard.still())
        co_return false;
    // If the run was queued with one level and the cut on disk now records another, the one on
    // disk wins. The queued level is used only when no cut can be read, and then no profile is
    // passed either.
    const execution::EngineClient::CutGrade grade =
        current ? cut::TrackedJobModel::gradeOf(*current) : p.grade;
    const std::optional<execution::EngineClient::ContentProfile> profile =
        current ? cut::TrackedJobModel::profileOf(*current) : std::nullopt;
    const execution::EngineRequest request =
        AutoCutCoordinator::rerunRequest(p.folder, p.source, grade, profile).request();
    const QString module = request.module();
    // The guard's token goes to the engine with the request, which ties the job to the run's
    // cancellation.
    std::shared_ptr<execution::Job> job = p.engine.start(request, guard.token());
    setJob(job);
    // The progress callback can still fire after the run has moved on, so it checks the guard
    // itself before it sets the step's message.
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminal(0.02, [this, guard](execution::Job *progress) {
            if (guard.still())
                setMessage(progress->messageText());
        });
    const execution::Job::State final = co_await std::move(waiting);
    if (!guard.still())
        co_return false;
    setJob(nullptr);
    // The held notices are copied, extended and stored back. This comes before the switch so that
    // the notices of a failed job are kept as well.
    execution::HeldEngineNotices notices = context->engineNotices();
    notices.absorb(*job);
    context->setEngineNotices(std::move(notices));

    switch (final.kind()) {
    case execution::Job::StateKind::Succeeded: {
        // The reload happens inside the lease, so no other rewrite can come between the engine's
        // result and the reading of it.
        QCoro::Task<bool> reloading = context->reloaded(guard);
        co_return co_await std::move(reloading);
    }
    case execution::Job::StateKind::Failed: {
        // A failed state may carry no error; the fallback then names the engine module.
        const execution::EngineError error = final.error().value_or(
            execution::EngineError::launchFailed(module, u"cut-grade re-run failed"_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: cut-grade re-run failed: %1"_s.arg(Log::priv(error.description()));
        failWith(guard, error);
        co_return false;
    }
    // The wait should end in a terminal state. These two leave the switch for the failure below,
    // so that the step can't pass as done without a result.
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        break;
    }
    failWith(guard, execution::EngineError::launchFailed(
                        module, u"cut-grade re-run did not reach a terminal state"_s));
    co_return false;
}

} // namespace lumvarde::autocut

#include "moc_CutLevelRerunStep.cpp"
