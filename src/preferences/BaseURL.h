#pragma once

#include <QString>

namespace lumvarde::preferences {

// A base URL with a scheme: "http://" for a loopback host, "https://" otherwise, in front of a
// text that has none. A text with a scheme is only trimmed; white space alone gives "".
[[nodiscard]] QString normalizedBaseURL(const QString &text);
// The lower-cased host of a base URL (with or without scheme), empty when it has none.
[[nodiscard]] QString baseURLHost(const QString &text);

} // namespace lumvarde::preferences
