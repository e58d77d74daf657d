/*
 * Filters pauses through a redaction guard at two moments: the candidates before their frames are
 * read, and the sampled pauses right before the send. The second pass loads its guard from the
 * folder again, so that marks set during sampling count too.
 */
#include "cut/PauseFrameClearance.h"

#include "cut/PauseVerdicts.h"
#include "project/RedactionFrameGuard.h"

#include <QHash>

namespace lumvarde::cut {

PauseFrameClearance::BeforeSampling
PauseFrameClearance::beforeSampling(const project::EDL &judged, const QString &edlPath,
                                    const QList<project::PauseEntry> &candidates)
{
    const project::RedactionFrameGuard guard(judged, edlPath);
    // When the guard refuses everything, `kept` stays empty and no candidate is looked at.
    BeforeSampling clearance{guard.refusesAll, {}};
    if (!guard.refusesAll) {
        for (const project::PauseEntry &entry : candidates) {
            if (guard.allowsFrames(entry.startS, entry.endS))
                clearance.kept.append(entry);
        }
    }
    return clearance;
}

PauseFrameClearance::PreSendCheck
PauseFrameClearance::beforeSend(const QList<VisionPause> &pauses,
                                const QList<project::PauseEntry> &candidates,
                                const support::EditFolder &folder)
{
    const project::RedactionFrameGuard guard = project::RedactionFrameGuard::load(folder);
    if (guard.refusesAll) {
        return {
            {},
            tr("Vision check skipped: a redaction warning was recorded or the cut changed while the frames "
               "were read. No frames were sent. Check the warning, then fetch the suggestions again.",
               "right before the send the redaction-warning file is open or unreadable, or the cut cannot "
               "be read")};
    }
    QHash<QString, project::PauseEntry> byId;
    for (const project::PauseEntry &entry : candidates)
        byId.insert(PauseVerdicts::pauseId(entry), entry);
    PreSendCheck check;
    for (const VisionPause &pause : pauses) {
        const auto entry = byId.constFind(pause.id);
        // The times to check come from the candidates, matched by the id derived from each entry.
        // A pause without a match cannot be checked, so it is not sent.
        if (entry == byId.constEnd())
            continue;
        // Half a second wider on each side than the first pass: a pause from 10.0 to 12.0 is
        // checked as 9.5 to 12.5.
        if (guard.allowsFrames(entry->startS - 0.5, entry->endS + 0.5))
            check.send.append(pause);
    }
    // Also covers an empty input, so an empty `send` comes with a reason.
    if (check.send.isEmpty()) {
        check.skip = tr("Vision check skipped: while the frames were read, a passage you removed or redacted "
                        "came to touch every pause that needed a check, so no frames were sent.",
                        "right before the send every sampled pause touches a mark set during sampling");
    }
    return check;
}

} // namespace lumvarde::cut
