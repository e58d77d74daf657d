#include "execution/EngineChildEnvironment.h"

#include "support/Paths.h"

using namespace Qt::StringLiterals;

namespace lumvarde::execution::EngineChildEnvironment {

void apply(QProcessEnvironment &environment)
{
    // Bytecode written into the engine folder would go stale with the next engine, and may not be
    // writable at all.
    environment.insert(u"PYTHONDONTWRITEBYTECODE"_s, u"1"_s);
    environment.insert(u"NUMBA_CACHE_DIR"_s, support::paths::cacheDir() + u"/numba"_s);
}

} // namespace lumvarde::execution::EngineChildEnvironment
