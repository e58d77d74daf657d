#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace lumvarde::support {

// A JSON number that is exactly a whole number in int's range (7 and 7.0 alike); none for anything
// else, booleans and numeric strings included.
[[nodiscard]] std::optional<int> jsonWholeInt(const nlohmann::json &value);

} // namespace lumvarde::support
