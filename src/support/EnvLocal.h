#pragma once

#include <QString>

#include <optional>

// The OpenRouter key that a developer engine checkout may keep in ".env.local" at its top, beside
// the desktop keyring and the environment. Only whether it exists matters to its callers; the key
// is never logged.
namespace lumvarde::support::envlocal {

struct FoundKey
{
    QString key;    // never empty
    QString source; // always ".env.local"
};

// The first "OPENROUTER_API_KEY=" line of `repoPath`/.env.local whose value is not empty once
// quotation marks are taken off both ends. Lines are trimmed of spaces and tabs; "#" lines,
// "export NAME=" and spaces around "=" do not count. None for an empty path, a file that cannot be
// read as UTF-8, or no such line. Reads the file on the calling thread and writes nothing.
[[nodiscard]] std::optional<FoundKey> readEnvLocal(const QString &repoPath);

} // namespace lumvarde::support::envlocal
