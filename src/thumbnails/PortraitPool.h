#pragma once

#include <QString>

#include <optional>

namespace lumvarde {

// Where the user's canonical portraits are kept across projects: "portraits" in the application's
// data folder. None when no data folder can be named (no absolute $XDG_DATA_HOME and no home).
[[nodiscard]] std::optional<QString> portraitPoolFolder();

} // namespace lumvarde
