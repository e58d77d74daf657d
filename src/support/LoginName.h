#pragma once

#include <QString>

namespace lumvarde::support {

// The account name of this process's user; empty when the system has none for it.
[[nodiscard]] QString currentLoginName();

} // namespace lumvarde::support
