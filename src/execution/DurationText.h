#pragma once

#include <QString>

namespace lumvarde {

// A number of seconds as a clock-style duration for people: "1:05" below an hour, "1:02:05" from
// an hour on. Negative and not-a-number values read as 0; the value is taken to the nearest whole
// second, halves away from zero (59.5 gives "1:00"). Not localised: the same digits in every
// language. Infinite and absurdly large values are held at the largest whole number of seconds.
[[nodiscard]] QString formatDuration(double seconds);

} // namespace lumvarde
