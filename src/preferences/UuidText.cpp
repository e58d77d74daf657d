#include "preferences/UuidText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

QString canonicalUuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() answers the null id for bad text, so the all-zero id is told apart by its text.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

} // namespace lumvarde::preferences
