#include "search/HalfFloat.h"

#include <bit>
#include <cmath>

namespace lumvarde::search::HalfFloat {

std::uint16_t fromFloat(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = std::uint16_t((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;

    if (magnitude >= 0x7f800000u) {
        if (magnitude == 0x7f800000u)
            return sign | 0x7c00u;
        return std::uint16_t(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    }
    // 65520 and above round past the largest half (65504).
    if (magnitude >= 0x477ff000u)
        return sign | 0x7c00u;
    // Below 2^-14 the half is subnormal, in steps of 2^-24: scaling by 2^24 is exact, and the
    // default rounding mode rounds to nearest even. 1024 steps is the smallest normal half, whose
    // bit pattern is that same 0x400.
    if (magnitude < 0x38800000u) {
        const float steps = std::nearbyint(std::fabs(value) * 16777216.0f);
        return std::uint16_t(sign | std::uint16_t(steps));
    }
    const std::uint32_t exponent = (magnitude >> 23) - 127 + 15;
    const std::uint32_t mantissa = magnitude & 0x7fffffu;
    std::uint32_t half = (exponent << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // A carry out of the mantissa steps the exponent up, which is the right result.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

float toFloat(std::uint16_t half)
{
    const bool negative = (half & 0x8000u) != 0;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    float value;
    if (exponent == 0) {
        value = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? INFINITY : NAN;
    } else {
        value = std::bit_cast<float>(((exponent - 15 + 127) << 23) | (mantissa << 13));
    }
    return negative ? -value : value;
}

} // namespace lumvarde::search::HalfFloat
