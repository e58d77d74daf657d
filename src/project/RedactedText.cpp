/*
 * Decides whether a time range of a cut is hidden. The constructor gathers the marks and joins
 * neighbouring removed segments into runs; hides() stretches the asked range over the runs it
 * touches and then compares it with each mark. For a cut without complete marks the answer is yes
 * before runs or marks are looked at.
 */
#include "project/RedactedText.h"

namespace lumvarde::project {

namespace {
constexpr double kTolerance = 1e-6;
}

bool carriesCompleteMarks(const project::EDL &edl)
{
    return edl.carriesCutMarks();
}

RedactedText::RedactedText(const project::EDL &edl)
    : hidesAll(!carriesCompleteMarks(edl)), marks(edl.audit.forceCutSpans + edl.audit.redactSpans)
{
    if (marks.isEmpty())
        return;
    for (const project::Segment &segment : edl.segments) {
        if (segment.keep)
            continue;
        // Only the last run is considered for merging, so this relies on segments in ascending
        // start order.
        if (!cutRuns.isEmpty() && segment.startS <= cutRuns.last().second + kTolerance)
            cutRuns.last().second = std::max(cutRuns.last().second, segment.endS);
        else
            cutRuns.append({segment.startS, segment.endS});
    }
}

bool RedactedText::hides(double start, double end) const
{
    if (hidesAll)
        return true;
    if (marks.isEmpty())
        return false;
    // With a removed run 10–20 and a mark 12–13, the range 20–22 grows to 10–22 and is hidden.
    double lo = start;
    double hi = end;
    // A range that touches a removed run reaches as far as that run: a mark anywhere inside the
    // run hides the range too.
    for (const auto &[runStart, runEnd] : cutRuns) {
        const double windowLo = lo;
        const double windowHi = hi;
        const bool touches = runStart <= windowHi + kTolerance && runEnd >= windowLo - kTolerance;
        if (touches && runStart < windowLo)
            lo = runStart;
        if (touches && windowHi <= runEnd)
            hi = runEnd;
    }
    for (const project::CutSpan &mark : marks) {
        if (mark.start <= hi + kTolerance && mark.end >= lo - kTolerance)
            return true;
    }
    return false;
}

} // namespace lumvarde::project
