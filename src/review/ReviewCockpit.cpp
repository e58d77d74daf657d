/*
 * Turns a review session into the values the cockpit binds to. `show` is the single path: it reads
 * the session, formats texts through `CockpitTexts`, and hands freshly built row lists to two
 * record models that live as long as the cockpit. The helpers above it build those rows as plain
 * maps, whose keys must match the role names given to the models in the constructor.
 */
#include "review/ReviewCockpit.h"
#include "review/ReviewSession.h"

using namespace Qt::StringLiterals;

namespace lumvarde::review {

// --- The cockpit ---

namespace {

// One entry per phase: title, filled (bar in the accent colour), current, accessibleValue.
QVariantList phaseStripAt(CutPhase current)
{
    // The fill relies on the numeric order of `CutPhase`: with a current value of 2, phases valued
    // 0, 1 and 2 are filled and 3 is not, while only 2 is current.
    QVariantList strip;
    for (CutPhase phase : CutPhases::all()) {
        const bool isCurrent = phase == current;
        strip.append(QVariantMap{
            {u"phase"_s, int(phase)},
            {u"title"_s, CutPhases::title(phase)},
            {u"filled"_s, int(phase) <= int(current)},
            {u"current"_s, isCurrent},
            //: Cockpit phase strip segment state
            {u"accessibleValue"_s,
             isCurrent ? CockpitTexts::tr("current step") : CockpitTexts::tr("not the current step")},
        });
    }
    return strip;
}

// One entry per shown plan step: step, title, checked, mark (a VisionMark, or null for no mark),
// enabled, opacity, note, hint, tooltip, accessibleValue.
QVariantList planRowsOf(const CockpitPlan &plan)
{
    QVariantList rows;
    for (CockpitPlan::Step step : CockpitPlan::shownSteps()) {
        // A step can be available in itself and still wait for the assistant; it then counts as
        // not wired, so its row is disabled, dimmed to 0.6 and unchecked even if selected. The cut
        // proposal is the exception, as it shows checked in every state.
        const bool waits = plan.waitsForAssistant(step);
        const bool wired = CockpitPlan::availability(step) == CockpitPlan::Availability::wired && !waits;
        const bool checked = step == CockpitPlan::Step::cutProposal || (wired && plan.isSelected(step));
        const std::optional<QString> note = CockpitPlan::availabilityNote(step);
        const QString hint = plan.hint(step);
        // An availability note takes the place of the hint in the accessible text, and the
        // assistant's problem follows it. For the pause check a run note replaces the tooltip but
        // is only appended here, giving for example "hint. problem. run note".
        QString tooltip = waits ? plan.assistantProblem : QString();
        QString accessibleValue = note.value_or(hint) + (waits ? u". "_s + plan.assistantProblem : QString());
        if (step == CockpitPlan::Step::visionPauseCheck) {
            if (const std::optional<QString> runNote = plan.visionRunNote()) {
                tooltip = *runNote;
                accessibleValue += u". "_s + *runNote;
            }
        }
        rows.append(QVariantMap{
            {u"step"_s, int(step)},
            {u"title"_s, CockpitPlan::title(step)},
            {u"checked"_s, checked},
            {u"mark"_s,
             step == CockpitPlan::Step::visionPauseCheck ? QVariant(int(plan.visionMark())) : QVariant()},
            {u"enabled"_s, wired},
            {u"opacity"_s, wired ? 1.0 : 0.6},
            {u"note"_s, note.value_or(QString())},
            {u"hint"_s, hint},
            {u"tooltip"_s, tooltip},
            {u"accessibleValue"_s, accessibleValue},
        });
    }
    return rows;
}

} // namespace

ReviewCockpit::ReviewCockpit(QObject *parent)
    : QObject(parent),
      m_phaseStrip(new ui::RecordListModel(
          {u"phase"_s, u"title"_s, u"filled"_s, u"current"_s, u"accessibleValue"_s}, u"phase"_s, this)),
      m_planRows(
          new ui::RecordListModel({u"step"_s, u"title"_s, u"checked"_s, u"mark"_s, u"enabled"_s, u"opacity"_s,
                                   u"note"_s, u"hint"_s, u"tooltip"_s, u"accessibleValue"_s},
                                  u"step"_s, this))
{
    // Fills the properties at once, so bindings made before the first session read the same values
    // as after a session has gone.
    show(nullptr);
}

void ReviewCockpit::show(const ReviewSession *session)
{
    // Without a session both lengths are 0 and the phase is `profil`; they pass through the same
    // formatting, so the strip keeps its rows while the plan rows become empty.
    const double totalS = session ? session->edl().source.durationS : 0;
    const double remainingS = session ? session->edl().remainingDurationS() : 0;
    const CutPhase phase = session ? session->effectivePhase() : CutPhase::profil;
    setClipName(session ? session->displayName() : QString());
    setTotalText(CockpitTexts::duration(totalS));
    setRemainingText(CockpitTexts::duration(remainingS));
    setCutOutText(CockpitTexts::duration(CockpitTexts::cutOutSeconds(totalS, remainingS)));
    setStepCounterText(CockpitTexts::stepCounter(phase));
    setStepCounterAccessibleName(CockpitTexts::stepCounterAccessibleName(phase));
    m_phaseStrip->setRecords(phaseStripAt(phase));
    m_planRows->setRecords(session ? planRowsOf(session->cockpitPlan()) : QVariantList());

    const std::optional<CockpitPrimaryAction> action =
        session ? std::optional(session->primaryAction()) : std::nullopt;
    // Applies one of the text functions to the action, or gives an empty string when there is no
    // session and so no action.
    const auto text = [&action](QString (*of)(const CockpitPrimaryAction &)) {
        return action ? of(*action) : QString();
    };
    setPrimaryGlyph(text(&CockpitTexts::primaryGlyph));
    setPrimaryLabel(text(&CockpitTexts::primaryLabel));
    setPrimaryHint(text(&CockpitTexts::primaryHint));
    setFootText(text(&CockpitTexts::footText));
    // The review screen always hands the cockpit its jump to the approval.
    setShowsReapprove(action && CockpitTexts::showsReapprove(*action, true));
    setIsStartEnabled(session && session->isStartEnabled());
}

} // namespace lumvarde::review

#include "moc_ReviewCockpit.cpp"
