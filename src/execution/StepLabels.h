#pragma once

#include <QString>

#include <optional>

namespace lumvarde::execution::StepLabels {

// The user label for an engine phrase ("writing EDL" → "Writing the cut…", "unit 3/12" → "Unit 3/12",
// "done -> /x" → "Done"). Phrases it does not know come back unchanged; no phrase gives none.
// The step does not change the result: every step shares the same labels. Safe from any thread;
// the labels are translated once per language and kept.
[[nodiscard]] std::optional<QString> localized(const std::optional<QString> &phrase,
                                               const std::optional<QString> &step = std::nullopt);

} // namespace lumvarde::execution::StepLabels
