#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// The names in a folder (no "." or ".."), in the order the file system gives them; none when the
// folder cannot be listed, which an empty folder is not.
[[nodiscard]] std::optional<QStringList> folderEntries(const QString &folder);

} // namespace lumvarde::publish
