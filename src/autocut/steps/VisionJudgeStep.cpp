/*
 * Runs the pause judge, if there is one, and translates its final state into warnings and a
 * possible reload of the cut. The judge's sticky notices are moved into the context first,
 * whatever the state, so that a later step can weigh them. No branch calls failWith(): the
 * automatic cut goes on without the judge's opinion.
 */
#include "autocut/steps/VisionJudgeStep.h"

#include "support/Log.h"

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

VisionJudgeStep::VisionJudgeStep(std::shared_ptr<AutoCutContext> context)
    : AutoCutStep(texts(), std::move(context))
{
}

AutoCutStepTexts VisionJudgeStep::texts()
{
    return {u"judge"_s,
            //: auto-cut step label
            tr("Vision judge"),
            //: auto-cut step message
            tr("Vision judge is running…"),
            //: Failure banner: the automatic cut's vision check
            tr("Vision check")};
}

QCoro::Task<> VisionJudgeStep::work(execution::RunGuard guard)
{
    const std::shared_ptr<AutoCutContext> context = m_context;
    setMessage(runningText());
    std::shared_ptr<VisionJudge> judge = context->parameters().judgeModel;
    if (judge) {
        QCoro::Task<> judging = judge->run(guard.token());
        co_await std::move(judging);
        if (!guard.still())
            co_return;
        // Just the sticky notices are taken over. They are added to a copy of the held ones, which
        // is then stored back.
        execution::HeldEngineNotices notices = context->engineNotices();
        notices.holdSticky(judge->engineNotices().stickyNotices);
        context->setEngineNotices(std::move(notices));
    }
    // Without a judge the default state is idle, so the switch leaves the same warning as for a
    // judge that didn't finish.
    const VisionJudge::State state = judge ? judge->state() : VisionJudge::State{};
    bool rewrote = false;
    switch (state.kind) {
    case VisionJudge::StateKind::skipped:
        // This replaces the whole list instead of adding to it, as do the other branches: after
        // this step the warnings hold the judge's one line or nothing.
        context->warnings = {state.skipReason};
        // A skipped judge may still have changed the cut through its pre-filter. The pointer is
        // valid here, because a missing judge counts as idle and never as skipped.
        rewrote = judge->preFilterRan();
        break;
    case VisionJudge::StateKind::failed: {
        const execution::EngineError error =
            state.error.value_or(execution::EngineError::appRefusal(u"judge"_s, u"Vision judge failed."_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: vision judge soft-failed: %1"_s.arg(Log::priv(error.description()));
        //: auto-cut soft-fail warning
        context->warnings = {tr("Vision judge: ") + error.reason()};
        break;
    }
    case VisionJudge::StateKind::idle:
    case VisionJudge::StateKind::running:
        //: auto-cut soft-fail warning
        context->warnings = {tr("Vision judge did not reach a terminal state.")};
        break;
    case VisionJudge::StateKind::succeeded:
        context->warnings.clear();
        rewrote = true;
        break;
    }
    // The engine side has changed the cut on disk, so the context must read it again before later
    // steps rely on it.
    if (rewrote) {
        QCoro::Task<bool> reloading = context->reloaded(guard);
        co_await std::move(reloading);
    }
}

} // namespace lumvarde::autocut

#include "moc_VisionJudgeStep.cpp"
