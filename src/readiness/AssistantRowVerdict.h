#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantVerifier.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainReadiness.h"
#include "readiness/ReadinessTypes.h"

#include <QString>

#include <optional>

namespace lumvarde::preferences {
class Settings;
}

namespace lumvarde::readiness {

// The rules of the readiness model's assistant row: which model and configuration the settings
// name, what the back end's own readiness, a connection test and a remembered verification say
// of the row, and when the row lets the assistant work. Pure: the model holds the state.
class AssistantRowVerdict
{
public:
    // Whether this version offers the assistant the settings chose.
    [[nodiscard]] static bool isOffered(const QString &provider);
    // An address that cannot be used at all; no permission can be given to it.
    [[nodiscard]] static bool isInvalid(const assistant::AssistantDestination &destination);
    // The model the settings choose for their assistant.
    [[nodiscard]] static QString model(const preferences::Settings &settings);
    // What a test covers: the assistant, its model, the Claude Code version, the way it signs in
    // and its address.
    [[nodiscard]] static QString fingerprint(const preferences::Settings &settings,
                                             const std::optional<QString> &cliVersion);
    // The Claude Code version hint for a version and a model, when one applies.
    [[nodiscard]] static std::optional<QString> cliVersionHint(const std::optional<QString> &version,
                                                               const QString &model);
    // The row the back end's readiness gives for `provider`, with the user's permission for its
    // destination and the line a ready row shows.
    [[nodiscard]] static ReadinessStatus fromReadiness(const assistant::BrainReadiness &readiness,
                                                       const assistant::BrainProvider &brain,
                                                       const preferences::Settings &settings,
                                                       const QString &provider);
    // A ready row asks for the test until a test of this very configuration passed or failed.
    [[nodiscard]] static ReadinessStatus tested(const ReadinessStatus &base, const QString &fingerprint,
                                                const std::optional<AssistantVerification> &verification,
                                                const std::optional<AssistantTestFailure> &failure);
    // The row a failed test leaves; none for a pass or a cancelled test.
    [[nodiscard]] static std::optional<ReadinessStatus>
    testFailure(const assistant::AssistantVerifier::Result &result);
    // Ready, or ready with only the test for the account outstanding.
    [[nodiscard]] static bool isUsable(const ReadinessStatus &assistant);
};

} // namespace lumvarde::readiness
