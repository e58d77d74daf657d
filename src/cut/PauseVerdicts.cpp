/*
 * Carries the undecided pauses of a judged cut to an assistant and its verdicts back into the cut,
 * joined by a pause id made from the times. The pauses picked as candidates and the records sent
 * are separate lists, and apply accepts verdicts only for ids in the sent one. Its three counts
 * are what resultLine turns into the user's message. Nothing is stored between calls.
 */
#include "cut/PauseVerdicts.h"

#include "cut/SingleSegmentEditor.h"

#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

QString PauseVerdicts::pauseId(const project::PauseEntry &entry)
{
    // Times round to whole milliseconds: 12.3456 s to 13 s gives "12346-13000".
    return cut::segmentId(entry.startS, entry.endS);
}

QList<project::PauseEntry> PauseVerdicts::candidates(const project::EDL &judged)
{
    QList<project::PauseEntry> candidates;
    if (!judged.pauseAnalysis)
        return candidates;
    for (const project::PauseEntry &entry : judged.pauseAnalysis->pauses) {
        if (entry.klass == project::PauseClass::visualActivity ||
            entry.klass == project::PauseClass::ambiguous)
            candidates.append(entry);
    }
    return candidates;
}

PauseVerdicts::Applied PauseVerdicts::apply(const project::EDL &judged,
                                            const QList<assistant::VisionVerdict> &verdicts,
                                            const QList<VisionPause> &sent)
{
    QSet<QString> sentIds;
    for (const VisionPause &pause : sent)
        sentIds.insert(pause.id);
    // Verdicts go into a copy, so `judged` keeps its decisions. Without an analysis the copy
    // returns with zero counts.
    Applied applied{judged};
    if (!applied.edl.pauseAnalysis)
        return applied;
    QList<project::PauseEntry> &entries = applied.edl.pauseAnalysis->pauses;
    for (const assistant::VisionVerdict &verdict : verdicts) {
        if (!sentIds.contains(verdict.pauseID))
            continue;
        for (project::PauseEntry &entry : entries) {
            if (pauseId(entry) == verdict.pauseID) {
                const auto decision =
                    verdict.keep ? project::PauseDecision::keep : project::PauseDecision::cut;
                ++applied.matched;
                // Compared before the overwrite below: a keep on a kept pause raises only
                // `matched`. Verdicts keep, then cut, on one cut pause leave it cut and count 2
                // matched, 1 kept, 1 cut.
                if (entry.decision != decision)
                    ++(verdict.keep ? applied.kept : applied.cut);
                entry.decision = decision;
                // Set even when the decision already agreed, so a matched pause always names the
                // app as its decider.
                entry.decidedBy = u"app"_s;
                break;
            }
        }
    }
    return applied;
}

QString PauseVerdicts::resultLine(int matched, int kept, int cut)
{
    if (matched == 0)
        return tr("No suggestion matched this cut: nothing changed.", "judge result message");
    // Some verdicts matched but turned no decision; past this check `parts` has at least one
    // entry.
    if (kept == 0 && cut == 0)
        return tr("The suggestions agree with this cut: nothing changed.", "judge result message");
    QStringList parts;
    if (kept > 0)
        parts << (kept == 1 ? tr("1 pause kept", "judge result message")
                            : tr("%1 pauses kept", "judge result message").arg(kept));
    if (cut > 0)
        parts << (cut == 1 ? tr("1 pause cut", "judge result message")
                           : tr("%1 pauses cut", "judge result message").arg(cut));
    //: %1 lists what changed, e.g. "2 pauses kept, 1 pause cut"
    return tr("Suggestions applied: %1. You can still adjust every pause.", "judge result message")
        .arg(parts.join(u", "_s));
}

QList<assistant::VisionPause> PauseVerdicts::payload(const QList<VisionPause> &pauses)
{
    QList<assistant::VisionPause> payload;
    for (const VisionPause &pause : pauses) {
        assistant::VisionPause sent;
        sent.id = pause.id;
        for (const QUrl &url : pause.frameURLs)
            sent.frameFiles.append(url.toLocalFile());
        sent.transcriptContext = pause.transcriptContext;
        payload.append(sent);
    }
    return payload;
}

} // namespace lumvarde::cut
