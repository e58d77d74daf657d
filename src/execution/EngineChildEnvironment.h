#pragma once

#include <QProcessEnvironment>

namespace lumvarde::execution {

// The fixed variables every engine child gets, and every probe, so a probe sees the tools and
// modules the way a later engine step will.
namespace EngineChildEnvironment {

// Sets PYTHONDONTWRITEBYTECODE to "1" and NUMBA_CACHE_DIR to "numba" in the application's cache
// folder (not created here), replacing any value already there.
void apply(QProcessEnvironment &environment);

} // namespace EngineChildEnvironment
} // namespace lumvarde::execution
