/*
 * Gathers what could speak against an unattended approval and either lets the sequence go on or
 * ends it after this step. Reading the cut and asking the caller for warnings both suspend, so the
 * guard is checked after each wait before the shared context is touched. Findings go into the
 * context's warnings. Stopping here is no failure: the step itself ends normally.
 */
#include "autocut/steps/ApprovalGateStep.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/steps/AutoApproveStep.h"
#include "execution/MessageCodes.h"
#include "execution/SequentialRun.h"
#include "support/Log.h"
#include "ui/WarningsSection.h"

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

ApprovalGateStep::ApprovalGateStep(std::shared_ptr<AutoCutContext> context)
    : AutoCutStep(texts(), std::move(context))
{
}

AutoCutStepTexts ApprovalGateStep::texts()
{
    return AutoApproveStep::texts();
}

QCoro::Task<> ApprovalGateStep::work(execution::RunGuard guard)
{
    const std::shared_ptr<AutoCutContext> context = m_context;
    const AutoCutParameters &p = context->parameters();
    QStringList external;
    if (p.externalWarnings) {
        QCoro::Task<QStringList> asking = p.externalWarnings();
        external = co_await std::move(asking);
        if (!guard.still())
            co_return;
    }
    // The blocking list goes in front of the warnings that earlier steps left: with blocking [A]
    // and warnings [B], the context then holds [A, B].
    const QStringList blocking = ui::WarningsSection::merged({context->engineNotices().sticky(), external});
    context->warnings = blocking + context->warnings;

    // Only the latest of the two engine runs counts, so warnings of an older run don't hold up the
    // approval.
    const std::optional<execution::EngineRunNotices> runNotices = execution::EngineRunNotices::latest(
        {context->gateRunNotices(), p.externalRunNotices ? p.externalRunNotices() : std::nullopt});
    const QStringList blockingRunTexts =
        runNotices ? runNotices->texts(execution::MessageCodes::NoticeClass::Warning) : QStringList();

    QCoro::Task<std::optional<project::EDL>> reading = context->readCut();
    const std::optional<project::EDL> cut = co_await std::move(reading);
    if (!guard.still())
        co_return;
    const std::optional<QString> keepRatio = AutoCutCoordinator::autoApproveKeepRatioWarning(cut);
    if (keepRatio) {
        qCCritical(Log::engine).noquote() << u"auto-cut: keep-ratio guard tripped: %1"_s.arg(*keepRatio);
        context->warnings.append(*keepRatio);
    }

    // AutoApproveStep and ExportStep use their models without a null check, so both pointers must
    // stay part of this condition. A single blocking text is enough to make it false, even with
    // autoApprove set.
    const bool approves = context->autoApprove && !keepRatio && blocking.isEmpty() &&
                          blockingRunTexts.isEmpty() && p.approveModel && p.exportModel;
    if (!approves) {
        if (execution::SequentialRun *run = sequence())
            run->finishAfterThisStep();
    }
}

} // namespace lumvarde::autocut

#include "moc_ApprovalGateStep.cpp"
