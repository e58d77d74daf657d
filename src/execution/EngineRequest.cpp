/*
 * Turns an engine step into its name and module path, and a number into decimal text.
 */
#include "execution/EngineRequest.h"

#include <charconv>
#include <cmath>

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

QString numberArgument(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // to_chars writes 3 as "3", which becomes "3.0"; inf and nan have no point either and must
    // stay as they are.
    if (std::isfinite(value) && !text.contains(u'.'))
        text += u".0"_s;
    return text;
}

} // namespace lumvarde::execution
