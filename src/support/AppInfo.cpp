/*
 * Wraps the build's version macro, which must be a string literal.
 */
#include "support/AppInfo.h"

namespace lumvarde::support {

QString applicationVersion()
{
    return QStringLiteral(LUMVARDE_VERSION);
}

} // namespace lumvarde::support
