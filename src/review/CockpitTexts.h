#pragma once

#include "review/CockpitPlan.h"
#include "review/CutPhase.h"

#include <QCoreApplication>
#include <QString>

namespace lumvarde::review {

// The texts and choices of the clip cockpit, as plain functions of what the cockpit shows.
class CockpitTexts
{
    Q_DECLARE_TR_FUNCTIONS(ClipCockpit)

public:
    // A header length: "12:34" below an hour, "1:00:00" from an hour on; never negative.
    [[nodiscard]] static QString duration(double seconds);
    // What the cut removes, in the whole seconds the header shows (so its figures add up); a cut
    // that keeps more than the recorded source length removed nothing.
    [[nodiscard]] static double cutOutSeconds(double totalS, double remainingS);
    [[nodiscard]] static QString stepCounter(CutPhase current);
    [[nodiscard]] static QString stepCounterAccessibleName(CutPhase current);
    // The sign before the primary button's label: a play sign for a run, an arrow otherwise.
    [[nodiscard]] static QString primaryGlyph(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryLabel(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryHint(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString footText(const CockpitPrimaryAction &action);
    // "Re-approve" is offered once the cut is approved, when the screen can jump to the approval.
    [[nodiscard]] static bool showsReapprove(const CockpitPrimaryAction &action, bool canReapprove);
    // The phase "Adjust ▸" opens: the approval has no sheet of its own, the cut level stands in.
    [[nodiscard]] static CutPhase adjustTarget(CutPhase current);
    [[nodiscard]] static QString adjustSheetTitle(CutPhase phase);
};

} // namespace lumvarde::review
