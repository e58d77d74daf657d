/*
 * Turns the state of a cut into the cockpit's wording and small choices. The functions keep no
 * state of their own: a result follows from the arguments and the installed translation. Label,
 * hint and foot line of the primary button each switch on the kind of the same action, so they
 * must be changed together; a kind without a branch of its own gets the wording after the switch.
 * Step numbers and titles are taken from CutPhases.
 */
#include "review/CockpitTexts.h"

#include "support/ClockText.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

QString CockpitTexts::duration(double seconds)
{
    return support::formatTimecode(seconds);
}

double CockpitTexts::cutOutSeconds(double totalS, double remainingS)
{
    // In the whole seconds the header shows, so that the three figures add up.
    const auto shown = [](double seconds) { return std::isfinite(seconds) ? std::round(seconds) : 0.0; };
    // Both lengths are rounded before the subtraction. With 100.4 and 40.6 this gives 100 - 41 =
    // 59, while rounding the plain difference of 59.8 would show 60 and the header would not add
    // up. A NaN or infinite length counts as 0.
    const double removed = shown(totalS) - shown(remainingS);
    return removed > 0 ? removed : 0;
}

// The total is the size of the phase list, so it follows a change there. The approval, raw value
// 4, reads "Step 5 of 8".
QString CockpitTexts::stepCounter(CutPhase current)
{
    //: Cockpit header: the step the clip is at; %1 its number, %2 the number of steps
    return tr("Step %1 of %2").arg(CutPhases::number(current)).arg(CutPhases::all().size());
}

// The title goes in last, after %1 and %2 are filled, so no later arg call can replace something
// inside it.
QString CockpitTexts::stepCounterAccessibleName(CutPhase current)
{
    //: Accessibility label of the cockpit's step counter; %3 is the step title
    return tr("Step %1 of %2: %3")
        .arg(CutPhases::number(current))
        .arg(CutPhases::all().size())
        .arg(CutPhases::title(current));
}

QString CockpitTexts::primaryGlyph(const CockpitPrimaryAction &action)
{
    return action.kind == CockpitPrimaryAction::Kind::runToApproval ? u"\u25B6"_s : u"\u2192"_s;
}

QString CockpitTexts::primaryLabel(const CockpitPrimaryAction &action)
{
    switch (action.kind) {
    case CockpitPrimaryAction::Kind::runToApproval:
        // Here the flag tells where the run ends: true stops at the approval, false goes on
        // through the export.
        return action.flag ? tr("Go: through to approval") : tr("Go: approve and export");
    case CockpitPrimaryAction::Kind::goToApproval:
        return tr("Go to approval");
    case CockpitPrimaryAction::Kind::continueAt:
        // Export and publishing have whole sentences of their own; the other phases get their
        // title inserted.
        if (action.phase == CutPhase::exportPhase)
            return tr("Continue at export");
        if (action.phase == CutPhase::publish)
            return tr("Continue to publishing");
        //: Cockpit primary button; %1 is the localized step name
        return tr("Continue at %1").arg(CutPhases::title(action.phase));
    // Leaves the switch for the return below, which also covers a value outside the enum.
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
    // The meaning of the flag depends on the kind: for a run it says that the run stops at
    // approval, for goToApproval that an earlier approval must be renewed.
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
    // These two kinds stand for an approved cut, the same two for which footText says so.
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

} // namespace lumvarde::review
