#include "review/ReviewCockpit.h"
#include "review/ReviewSession.h"

#include "support/ClockText.h"
#include "support/TextTable.h"

using namespace Qt::StringLiterals;

namespace lumvarde::review {

// The names the plan rows' view switches on.
LUMVARDE_TEXT_TABLE(CockpitPlan::VisionMark, {CockpitPlan::VisionMark::off, "off"},
                    {CockpitPlan::VisionMark::planned, "planned"},
                    {CockpitPlan::VisionMark::checked, "checked"},
                    {CockpitPlan::VisionMark::skipped, "skipped"})

// --- Cockpit texts ---

QString CockpitTexts::duration(double seconds)
{
    return support::formatTimecode(seconds);
}

double CockpitTexts::cutOutSeconds(double totalS, double remainingS)
{
    const double removed = totalS - remainingS;
    return removed > 0 ? removed : 0;
}

QString CockpitTexts::stepCounter(CutPhase current)
{
    //: Cockpit header: the step the clip is at; %1 its number, %2 the number of steps
    return tr("Step %1 of %2").arg(CutPhases::number(current)).arg(CutPhases::all().size());
}

QString CockpitTexts::stepCounterAccessibleName(CutPhase current)
{
    //: Accessibility label of the cockpit's step counter; %3 is the step title
    return tr("Step %1 of %2: %3")
        .arg(CutPhases::number(current))
        .arg(CutPhases::all().size())
        .arg(CutPhases::title(current));
}

QString CockpitTexts::primarySymbol(const CockpitPrimaryAction &action)
{
    return action.kind == CockpitPrimaryAction::Kind::runToApproval ? u"play.fill"_s : u"arrow.right"_s;
}

QString CockpitTexts::primaryLabel(const CockpitPrimaryAction &action)
{
    switch (action.kind) {
    case CockpitPrimaryAction::Kind::runToApproval:
        return action.flag ? tr("Go: through to approval") : tr("Go: approve and export");
    case CockpitPrimaryAction::Kind::goToApproval:
        return tr("Go to approval");
    case CockpitPrimaryAction::Kind::continueAt:
        if (action.phase == CutPhase::exportPhase)
            return tr("Continue at export");
        if (action.phase == CutPhase::publish)
            return tr("Continue to publishing");
        //: Cockpit primary button; %1 is the localized step name
        return tr("Continue at %1").arg(CutPhases::title(action.phase));
    case CockpitPrimaryAction::Kind::reviewPublished:
        break;
    }
    return tr("Open publishing");
}

QString CockpitTexts::primaryHint(const CockpitPrimaryAction &action)
{
    switch (action.kind) {
    case CockpitPrimaryAction::Kind::runToApproval:
        return action.flag
                   ? tr("Runs the planned steps and then stops at approval.")
                   : tr("Runs the planned steps, sets the approval automatically and exports the file.");
    case CockpitPrimaryAction::Kind::goToApproval:
        return tr("Goes to the approval bar of this cut. Nothing is cut again.");
    case CockpitPrimaryAction::Kind::continueAt:
    case CockpitPrimaryAction::Kind::reviewPublished:
        break;
    }
    return tr("Opens the next step. Nothing is rendered or uploaded until you start it there.");
}

QString CockpitTexts::footText(const CockpitPrimaryAction &action)
{
    switch (action.kind) {
    case CockpitPrimaryAction::Kind::runToApproval:
        return action.flag ? tr("The run stops at approval. Nothing is rendered or uploaded without you.")
                           : tr("Automatic approval is switched on in the settings: this run approves and "
                                "exports on its own. Nothing is uploaded without you.");
    case CockpitPrimaryAction::Kind::goToApproval:
        //: Shown when an approval from before the source binding must be renewed (second text)
        return action.flag ? tr("This cut was approved with an older version. Approve it again before "
                                "rendering. Nothing is cut again.")
                           : tr("The run stopped at approval. Nothing is rendered or uploaded without you.");
    case CockpitPrimaryAction::Kind::continueAt:
    case CockpitPrimaryAction::Kind::reviewPublished:
        break;
    }
    return tr("The cut is approved. Changing keep or cut afterwards needs a new approval before rendering. "
              "Rendering and uploading only start when you press them.");
}

bool CockpitTexts::showsReapprove(const CockpitPrimaryAction &action, bool canReapprove)
{
    const bool approved = action.kind == CockpitPrimaryAction::Kind::continueAt ||
                          action.kind == CockpitPrimaryAction::Kind::reviewPublished;
    return approved && canReapprove;
}

CutPhase CockpitTexts::adjustTarget(CutPhase current)
{
    return CutPhases::opensAdjustSheet(current) ? current : CutPhase::grad;
}

QString CockpitTexts::adjustSheetTitle(CutPhase phase)
{
    //: Cockpit sheet title; %1 is the localized step name
    return tr("Adjust %1").arg(CutPhases::title(phase));
}

// --- The cockpit ---

namespace {

// One entry per phase: title, filled (bar in the accent colour), current, accessibleValue.
QVariantList phaseStripAt(CutPhase current)
{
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

// One entry per shown plan step: step, title, checked, mark ("off", "planned", "checked",
// "skipped" or "" for no mark), enabled, opacity, note, hint, tooltip, accessibleValue.
QVariantList planRowsOf(const CockpitPlan &plan)
{
    QVariantList rows;
    for (CockpitPlan::Step step : CockpitPlan::shownSteps()) {
        const bool wired = CockpitPlan::availability(step) == CockpitPlan::Availability::wired;
        const bool checked = step == CockpitPlan::Step::cutProposal || (wired && plan.isSelected(step));
        const std::optional<QString> note = CockpitPlan::availabilityNote(step);
        const QString hint = plan.hint(step);
        QString tooltip;
        QString accessibleValue = note.value_or(hint);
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
             step == CockpitPlan::Step::visionPauseCheck ? support::rawValue(plan.visionMark()) : QString()},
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
    show(nullptr);
}

void ReviewCockpit::show(const ReviewSession *session)
{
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
    const auto text = [&action](QString (*of)(const CockpitPrimaryAction &)) {
        return action ? of(*action) : QString();
    };
    setPrimarySymbol(text(&CockpitTexts::primarySymbol));
    setPrimaryLabel(text(&CockpitTexts::primaryLabel));
    setPrimaryHint(text(&CockpitTexts::primaryHint));
    setFootText(text(&CockpitTexts::footText));
    // The review screen always hands the cockpit its jump to the approval.
    setShowsReapprove(action && CockpitTexts::showsReapprove(*action, true));
    setIsStartEnabled(session && session->isStartEnabled());
}

} // namespace lumvarde::review
