#pragma once

#include "readiness/ReadinessTypes.h"

#include <QString>

#include <optional>

namespace lumvarde::autocut {

// The card that says why a run has not started yet, and the fix that unblocks it.
struct AutoCutWaitingCard
{
    QString title;
    std::optional<QString> reason;
    std::optional<readiness::FixAction> fix;
    friend bool operator==(const AutoCutWaitingCard &, const AutoCutWaitingCard &) = default;
};

} // namespace lumvarde::autocut
