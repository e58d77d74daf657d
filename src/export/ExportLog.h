#pragma once

#include "support/Log.h"

#include <QString>

namespace lumvarde::exportlog {

// Failures of the export and the enhanced video are logged at error level in the engine
// category; the detail (a path or an error text) is private. Called from the coroutines through
// this function, whose frames need not hold the logger's local category object.
inline void failure(const char *what, const QString &detail)
{
    qCCritical(Log::engine()).noquote() << what << Log::priv(detail);
}

// "export step <step> failed: <detail>", the step name public.
inline void stepFailure(const QString &step, const QString &detail)
{
    qCCritical(Log::engine()).noquote() << "export step" << step << "failed:" << Log::priv(detail);
}

} // namespace lumvarde::exportlog
