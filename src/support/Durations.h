#pragma once

#include <chrono>
#include <cmath>

namespace lumvarde::support {

// A duration given in seconds (poll intervals, grace periods) as a timer interval: rounded up to
// whole milliseconds so a grace is never shorter than asked, at most one day, and zero for
// anything that is not a positive number.
[[nodiscard]] inline std::chrono::milliseconds millisecondsFromSeconds(double seconds)
{
    if (!(seconds > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::fmin(seconds, 86400.0) * 1000.0)));
}

} // namespace lumvarde::support
