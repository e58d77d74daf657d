#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace lumvarde::preferences {

// The canonical text of an identifier as the settings store it: 36 characters, upper-case
// hexadecimal and hyphens.
[[nodiscard]] QString canonicalUuidText(const QUuid &id);
// A UUID in its 36-character text form, either case; none otherwise.
[[nodiscard]] std::optional<QUuid> parseUuid(const QString &text);

} // namespace lumvarde::preferences
