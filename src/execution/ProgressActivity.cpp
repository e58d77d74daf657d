/*
 * Words the verdict held in a ProgressActivity for display and keeps no state: one function
 * describes the silence itself, the other decides how the engine's last message is shown.
 */
#include "execution/ProgressActivity.h"

#include "support/ClockText.h"

namespace lumvarde::execution {

std::optional<QString> ProgressStallDetector::warning(const ProgressActivity &activity)
{
    // silentFor() holds a value exactly when isStalled() is true, so the dereference below relies
    // on this return.
    if (!activity.isStalled())
        return std::nullopt;
    //: Stall warning in the running phase row
    return tr("No progress for %1: the step may be stuck. Cancel and try again if nothing changes.")
        .arg(support::formatTimecode(*activity.silentFor()));
}

std::optional<QString> ProgressStallDetector::engineMessageLine(const std::optional<QString> &message,
                                                                const ProgressActivity &activity)
{
    if (!message || message->isEmpty())
        return std::nullopt;
    if (!activity.isStalled())
        return message;
    //: Framing of a stale engine progress message
    return tr("Last message from the engine: %1").arg(*message);
}

} // namespace lumvarde::execution
