#pragma once

#include <QByteArray>
#include <QString>

namespace lumvarde::support::posixio {

// The system's own wording of an errno value, in the user's locale.
[[nodiscard]] QString errnoText(int error);

// Writes all of `data` to `fd`, resuming after interrupted or short writes. On failure returns
// false with errno telling why.
[[nodiscard]] bool writeAll(int fd, const QByteArray &data);

} // namespace lumvarde::support::posixio
