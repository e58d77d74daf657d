#pragma once

#include "execution/EngineFailurePresentation.h"

#include <QVariantMap>

namespace lumvarde::pipeline {

// The form in which EngineFailureNote takes a presentation: "headline", "nextStep", and "detail"
// only when the presentation has one.
[[nodiscard]] QVariantMap failureNoteValue(const execution::EngineFailurePresentation &presentation);

} // namespace lumvarde::pipeline
