#include "execution/EngineRequest.h"

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

QString stepName(EngineStep step)
{
    return support::rawValue(step);
}

QString engineModule(EngineStep step)
{
    return u"helpers."_s + support::rawValue(step);
}

} // namespace lumvarde::execution
