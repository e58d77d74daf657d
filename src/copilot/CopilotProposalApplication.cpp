/*
 * Applies a proposal in two stages, the pause toggles first and the cut level second, and gathers
 * the text lines that report on them. A stage looks at its model only when the proposal asks for
 * that stage; if the model is then missing, a refusal line is added and the work ends. After each
 * awaited model call the owner's guard is tested before anything else is touched, so a stale owner
 * gets an outcome marked abandoned instead of a finished report.
 */
#include "copilot/CopilotProposalApplication.h"

#include "cut/CutGradeChooser.h"
#include "execution/MessageCodes.h"
#include "support/ClockText.h"
#include "support/Log.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

QCoro::Task<CopilotProposalApplication::Outcome>
CopilotProposalApplication::apply(CopilotProposal proposal, Targets targets, execution::RunGuard owner)
{
    Outcome outcome;
    QStringList &lines = outcome.lines;

    if (proposal.keepCutPauses && !proposal.keepCutPauses->isEmpty()) {
        QPointer<cut::PauseMapModel> pauseMap = targets.pauseMap;
        if (!pauseMap) {
            lines << tr("Pause map unavailable: no model linked.", "proposal execution refusal");
            outcome.stopped = true;
        } else {
            qint64 applied = 0, skipped = 0, kept = 0, cut = 0;
            for (const CopilotProposal::PauseToggle &toggle : std::as_const(*proposal.keepCutPauses)) {
                if (toggle.keep)
                    ++kept;
                else
                    ++cut;
                // The map can be destroyed while an earlier toggle is awaited; the toggles still
                // left then count as skipped.
                if (!pauseMap) {
                    ++skipped;
                    continue;
                }
                // The awaited setKeep hands back no result, so a failure is recognised by
                // lastError differing from its value before the call. An error left over from an
                // earlier toggle is therefore not charged to this one.
                const std::optional<QString> before = pauseMap->lastError();
                QCoro::Task<> toggling = pauseMap->setKeep(toggle.keep, toggle.pauseID);
                co_await std::move(toggling);
                if (!owner.still()) {
                    outcome.abandoned = true;
                    co_return outcome;
                }
                const std::optional<QString> after = pauseMap ? pauseMap->lastError() : std::nullopt;
                if (after && after != before) {
                    ++skipped;
                    qCCritical(Log::engine).noquote()
                        << u"copilot proposal: setKeep failed for %1:"_s.arg(toggle.pauseID)
                        << Log::priv(*after);
                } else {
                    ++applied;
                }
            }
            // kept and cut count what was asked for, applied what went through: keep, cut, cut
            // with one failure reads "2 pause(s) changed (1 kept, 2 cut), 1 skipped (ID not
            // found)".
            QString line = pauseChangedSummary(applied, kept, cut);
            if (skipped > 0)
                line += tr(", %1 skipped (ID not found)", "proposal pause skip suffix").arg(skipped);
            lines << line;
        }
    }

    if (outcome.stopped)
        co_return outcome;
    const std::optional<execution::EngineClient::CutGrade> grade = proposal.resolvedGrade();
    if (!grade)
        co_return outcome;
    QPointer<cut::CutGradeModel> gradeModel = targets.gradeModel;
    if (!gradeModel) {
        lines << tr("Cut-level model unavailable: no model linked.", "proposal execution refusal");
        outcome.stopped = true;
        co_return outcome;
    }
    // The grade must be selected before apply(), which takes no grade itself. It runs even when
    // the selection already matches.
    if (gradeModel->selectedGrade() != *grade)
        gradeModel->setSelectedGrade(*grade);
    const std::optional<execution::EngineRunNotices> before = gradeModel->engineNotices().lastRun;
    QCoro::Task<> applying = gradeModel->apply();
    co_await std::move(applying);
    if (!owner.still()) {
        outcome.abandoned = true;
        co_return outcome;
    }
    // The model may have gone during the wait; the pause lines gathered so far are still returned.
    if (!gradeModel)
        co_return outcome;
    const auto &state = gradeModel->state();
    if (state.kind() == cut::TrackedJobModel::StateKind::Failed) {
        lines << tr("Cut level could not be changed: ", "proposal result") +
                     (state.error() ? state.error()->reason() : QString());
    } else {
        QString line = tr("Cut level changed to ", "proposal result") + cut::CutGradeChooser::label(*grade);
        const std::optional<double> remaining = gradeModel->remainingDuration();
        // Only a real length is worth showing; anything else would read as nonsense.
        if (remaining && std::isfinite(*remaining) && *remaining >= 0) {
            line += tr(" → remaining: %1", "proposal result remaining length")
                        .arg(support::formatTimecode(*remaining));
        }
        lines << line;
    }
    lines << gradeModel->engineNotices().sticky();
    const std::optional<execution::EngineRunNotices> after = gradeModel->engineNotices().lastRun;
    // lastRun may still describe a run from before this apply. Its notices are added when there
    // was none before or the order number moved: 4 then 5 adds them, 4 then 4 does not.
    if (after && (!before || before->order != after->order)) {
        lines << after->texts(execution::MessageCodes::NoticeClass::NoticeOnly);
        lines << after->texts(execution::MessageCodes::NoticeClass::Warning);
    }
    co_return outcome;
}

QString CopilotProposalApplication::pauseChangedSummary(qint64 applied, qint64 kept, qint64 cut)
{
    // Both counts at zero must be tested first, because the two single-zero branches below would
    // match as well. With 5, 0, 5 the text is "5 pause(s) changed (5 cut)".
    if (kept == 0 && cut == 0)
        return tr("%1 pause(s) changed", "proposal pause summary").arg(applied);
    if (kept == 0)
        return tr("%1 pause(s) changed (%2 cut)", "proposal pause summary").arg(applied).arg(cut);
    if (cut == 0)
        return tr("%1 pause(s) changed (%2 kept)", "proposal pause summary").arg(applied).arg(kept);
    return tr("%1 pause(s) changed (%2 kept, %3 cut)", "proposal pause summary")
        .arg(applied)
        .arg(kept)
        .arg(cut);
}

} // namespace lumvarde::copilot
