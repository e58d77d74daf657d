#pragma once

#include "support/EnvLocal.h"

#include <QString>

#include <optional>

namespace lumvarde::readiness {

// What the engine checkout can tell about keys the user has not put into the desktop keyring.
class OnboardingAutodetectModel
{
public:
    // The OpenRouter key of `repoPath`/.env.local (see envlocal::readEnvLocal); never writes.
    [[nodiscard]] static std::optional<support::envlocal::FoundKey> readEnvLocal(const QString &repoPath)
    {
        return support::envlocal::readEnvLocal(repoPath);
    }
};

} // namespace lumvarde::readiness
