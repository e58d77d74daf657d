/*
 * Narrows a parsed JSON number to int, checking the range in the number's own stored type before
 * the cast.
 */
#include "support/JsonWholeNumber.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumvarde::support {

std::optional<int> jsonWholeInt(const nlohmann::json &value)
{
    constexpr int highest = std::numeric_limits<int>::max();
    constexpr int lowest = std::numeric_limits<int>::min();
    // Must come before the signed test, which also accepts unsigned values: 18446744073709551615
    // read as int64 would become -1 and pass.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(highest) ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n <= highest && n >= lowest ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 7.5 fails the trunc test and 1e10 the range; casting the latter would be undefined.
        return std::isfinite(d) && std::trunc(d) == d && d <= highest && d >= lowest
                   ? std::optional<int>(int(d))
                   : std::nullopt;
    }
    return std::nullopt;
}

} // namespace lumvarde::support
