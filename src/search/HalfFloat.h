#pragma once

#include <cstdint>

// IEEE 754 half-precision conversion, done by hand so that the embedding files read the same on
// every machine whatever the compiler offers.
namespace lumvarde::search::HalfFloat {

// Rounds to the nearest half, ties to even; values beyond the half range become infinities and a
// NaN stays a (quiet) NaN.
[[nodiscard]] std::uint16_t fromFloat(float value);
// Exact: every half is a float.
[[nodiscard]] float toFloat(std::uint16_t half);

} // namespace lumvarde::search::HalfFloat
