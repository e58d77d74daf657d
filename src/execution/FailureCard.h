#pragma once

#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"

#include <QVariantMap>

#include <optional>

namespace lumvarde::execution {

// A failed step as a view's failure card: "headline", "nextStep" and, when the error has a
// technical detail, "detail". Empty without an error.
[[nodiscard]] QVariantMap failureCard(const std::optional<EngineError> &error, EngineFailureContext context);

} // namespace lumvarde::execution
