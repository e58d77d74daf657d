/*
 * Decides which review panes take input while something is rewriting the cut, and gives the text
 * that explains why the others are held. The decision depends only on the arguments, so callers
 * must ask again whenever the writer or the automatic cut changes. Names and step ids are
 * translated to enum values through the two tables, which the map for the views also uses.
 */
#include "review/ReviewPanes.h"

#include "support/TextTable.h"

namespace lumvarde::review {

// The panes by the names the views give them.
LUMVARDE_TEXT_TABLE(ReviewPane, {ReviewPane::contentProfile, "contentProfile"},
                    {ReviewPane::cutGrade, "cutGrade"}, {ReviewPane::keepMore, "keepMore"},
                    {ReviewPane::pauses, "pauses"}, {ReviewPane::anomalies, "anomalies"},
                    {ReviewPane::forceCut, "forceCut"}, {ReviewPane::exportPane, "export"},
                    {ReviewPane::enhance, "enhance"}, {ReviewPane::publish, "publish"})
// The steps that rewrite the cut, by the id their writer lease carries; any other is `other`.
LUMVARDE_TEXT_TABLE(CutWriter, {CutWriter::contentProfile, "contentProfile"},
                    {CutWriter::cutGrade, "cutGrade"}, {CutWriter::keepMore, "keepMore"},
                    {CutWriter::anomalyJudge, "anomalyJudge"}, {CutWriter::forceCut, "forceCut"},
                    {CutWriter::pauseToggle, "pauses"}, {CutWriter::anomalyToggle, "anomalies"})

bool ReviewPanes::enabled(ReviewPane pane, CutWriter running, bool autoCutActive)
{
    // Tested before the writer, so during an automatic cut even the pane whose own step holds the
    // cut is held.
    if (autoCutActive)
        return false;
    if (running == CutWriter::none)
        return true;
    // With `cutGrade` running, the cutGrade pane stays enabled, keepMore is held and export stays
    // enabled. With `other` no editing pane matches, so just export, enhance and publish remain.
    // There is no default case, which lets the compiler warn when a new pane is not handled.
    switch (pane) {
    case ReviewPane::exportPane:
    case ReviewPane::enhance:
    case ReviewPane::publish:
        return true;
    case ReviewPane::contentProfile:
        return running == CutWriter::contentProfile;
    case ReviewPane::cutGrade:
        return running == CutWriter::cutGrade;
    case ReviewPane::keepMore:
        return running == CutWriter::keepMore;
    case ReviewPane::anomalies:
        // This pane has two writers of its own: the judge's run and a single row's switch.
        return running == CutWriter::anomalyJudge || running == CutWriter::anomalyToggle;
    case ReviewPane::forceCut:
        return running == CutWriter::forceCut;
    case ReviewPane::pauses:
        return running == CutWriter::pauseToggle;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

std::optional<ReviewPane> ReviewPanes::fromName(const QString &name)
{
    return support::fromRawValue<ReviewPane>(QStringView(name));
}

QVariantMap ReviewPanes::enabledByName(CutWriter running, bool autoCutActive)
{
    QVariantMap map;
    // With `keepMore` running, "keepMore", "export", "enhance" and "publish" map to true and the
    // other five names to false. The keys come from the table, so renaming a pane there changes
    // what the views must look up.
    for (ReviewPane pane : support::allCases<ReviewPane>())
        map.insert(support::rawValue(pane), enabled(pane, running, autoCutActive));
    return map;
}

CutWriter ReviewPanes::writerOf(const QString &stepId)
{
    // An unknown id falls back to `other` and not to `none`, so a step missing from the table
    // still holds the editing panes.
    return support::fromRawValue<CutWriter>(QStringView(stepId)).value_or(CutWriter::other);
}

QString ReviewPanes::heldText(CutWriter running, bool autoCutActive, const QString &stepName)
{
    // Same precedence as in enabled(): the automatic cut's text wins over that of any single
    // writer.
    if (autoCutActive)
        return tr("The automatic cut of this clip is running. The steps can be changed again when it has "
                  "finished.");
    switch (running) {
    case CutWriter::none:
        return QString();
    case CutWriter::contentProfile:
        return tr("The cut is being recomputed for the new profile. The other switches are locked until it "
                  "has finished; change them then.");
    case CutWriter::cutGrade:
        return tr("The cut is being recomputed at the new cut level. The other switches are locked until it "
                  "has finished; change them then.");
    case CutWriter::keepMore:
        return tr("Keep-More is recomputing the cut. The other switches are locked until it has finished; "
                  "change them then.");
    case CutWriter::anomalyJudge:
        return tr("The noise check is rewriting the cut. The other switches are locked until it has "
                  "finished; change them then.");
    case CutWriter::pauseToggle:
    case CutWriter::anomalyToggle:
    // These three have no text of their own and use the given step name, so callers should pass
    // one for the two row switches as well as for `other`.
    case CutWriter::other:
        //: %1 names the step that rewrites the cut, e.g. "the pause judge"
        return tr("The cut is being rewritten by %1. The other switches are locked until it has finished; "
                  "change them then.")
            .arg(stepName);
    case CutWriter::forceCut:
        // Leaves the switch for the text below, which also serves as the return for a value
        // outside the enumerators.
        break;
    }
    return tr("The cut is being recomputed without the marked ranges. The other switches are locked until it "
              "has finished; change them then.");
}

} // namespace lumvarde::review
