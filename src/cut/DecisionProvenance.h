#pragma once

#include <QString>

#include <optional>

namespace lumvarde::cut {

// Who decided a removed passage, as the rows of pauses and anomalies show it: "· " and a short
// name ("rules", "claude", "app", else the first piece of the text split at colons and spaces).
// None for an absent or empty text. Not translated: the names are the engine's.
[[nodiscard]] std::optional<QString> decisionProvenanceLabel(const std::optional<QString> &decidedBy);

} // namespace lumvarde::cut
