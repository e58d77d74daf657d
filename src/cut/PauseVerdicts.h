#pragma once

#include "assistant/BrainProvider.h"
#include "cut/VisionRecords.h"
#include "project/EDL.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

namespace lumvarde::cut {

// The pause judge's side of an assistant's verdicts: which pauses of a judged cut go to the
// assistant, what its verdicts do to that cut, and the line that tells the user what changed.
class PauseVerdicts
{
    Q_DECLARE_TR_FUNCTIONS(PauseVerdicts)

public:
    // The judged cut with the verdicts in it, and what they did.
    struct Applied
    {
        project::EDL edl;
        // Verdicts on sent pauses that named a pause of the cut.
        int matched = 0;
        // Of those, the ones that turned a pause's decision to keep, and to cut.
        int kept = 0;
        int cut = 0;
    };

    // The pause id as the assistant and the frames name it ("12346-13000").
    [[nodiscard]] static QString pauseId(const project::PauseEntry &entry);
    // The pauses the mechanics left open (visual activity, ambiguous), in the cut's order.
    [[nodiscard]] static QList<project::PauseEntry> candidates(const project::EDL &judged);
    // Turns every pause a verdict names into a keep or a cut decided by the app. An answer may
    // name pauses it was not asked about: only the pauses `sent` take a verdict.
    [[nodiscard]] static Applied apply(const project::EDL &judged,
                                       const QList<assistant::VisionVerdict> &verdicts,
                                       const QList<VisionPause> &sent);
    // The line a finished run leaves: what `matched` verdicts on sent pauses changed, `kept`
    // and `cut` of them turning a pause's decision.
    [[nodiscard]] static QString resultLine(int matched, int kept, int cut);
    // The keyframes as the assistant takes them: their local files and the transcript context.
    [[nodiscard]] static QList<assistant::VisionPause> payload(const QList<VisionPause> &pauses);
};

} // namespace lumvarde::cut
