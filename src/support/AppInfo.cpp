#include "support/AppInfo.h"

namespace lumvarde {

QString applicationVersion()
{
    return QStringLiteral(LUMVARDE_VERSION);
}

} // namespace lumvarde
