/*
 * Sets the approval through the approve model and judges the outcome by what is on disk, not by
 * the model's state alone. The disk is asked once before, to leave an existing approval untouched,
 * and once after, to see whether the stamp arrived. The model's error then only decides between a
 * warning and the text of the failure. The approve model must be set, since it is used here
 * without a check.
 */
#include "autocut/steps/AutoApproveStep.h"

#include "autocut/AutoCutCoordinator.h"
#include "cut/ApproveModel.h"
#include "execution/EngineRequest.h"
#include "support/Log.h"

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

AutoApproveStep::AutoApproveStep(std::shared_ptr<AutoCutContext> context)
    : AutoCutStep(texts(), std::move(context))
{
}

AutoCutStepTexts AutoApproveStep::texts()
{
    return {execution::stepName(execution::EngineStep::approve),
            //: auto-cut step label
            tr("Automatic approval"),
            //: auto-cut step message
            tr("Approval is being set automatically…"),
            //: Failure banner: the automatic cut's approval
            tr("Approval")};
}

QCoro::Task<> AutoApproveStep::work(execution::RunGuard guard)
{
    // The local shared pointer keeps the context alive across the waits below.
    const std::shared_ptr<AutoCutContext> context = m_context;
    std::shared_ptr<cut::ApproveModel> approve = context->parameters().approveModel;
    QCoro::Task<bool> checking = context->approvedOnDisk(approve->folder());
    const bool alreadyApproved = co_await std::move(checking);
    // An existing approval ends the step as a success, with no message, no second stamp and no
    // reload.
    if (!guard.still() || alreadyApproved)
        co_return;
    setMessage(runningText());
    QCoro::Task<> approving =
        approve->approve(AutoCutCoordinator::autoApprover(context->parameters().appVersion), false);
    co_await std::move(approving);
    if (!guard.still())
        co_return;
    // Asked again because the model can report a failure although the approval was stamped. Going
    // by its state alone would fail a run whose cut is approved.
    QCoro::Task<bool> rechecking = context->approvedOnDisk(approve->folder());
    const bool stamped = co_await std::move(rechecking);
    if (!guard.still())
        co_return;
    // True only for a failed state that carries an error, which is what makes the dereferences of
    // error() below valid.
    const bool refused =
        approve->state().kind() == cut::ApproveModel::StateKind::Failed && approve->state().error();
    if (stamped) {
        if (refused) {
            //: auto-cut decision-trail warning
            context->warnings.append(tr("Decision note: ") + approve->state().error()->reason());
        }
        // The result isn't needed, as no work follows in this step.
        QCoro::Task<bool> reloading = context->reloaded(guard);
        co_await std::move(reloading);
        co_return;
    }
    // Reached without a stamp on disk. If the model gave no error of its own, a general refusal
    // takes its place, so the step still fails with a text.
    const execution::EngineError error =
        refused ? *approve->state().error()
                //: auto-cut approve failure
                : execution::EngineError::appRefusal(execution::stepName(execution::EngineStep::approve),
                                                     tr("Automatic approval failed."));
    qCCritical(Log::engine).noquote()
        << u"auto-cut: auto-approve refused: %1"_s.arg(Log::priv(error.description()));
    failWith(guard, error);
}

} // namespace lumvarde::autocut

#include "moc_AutoApproveStep.cpp"
