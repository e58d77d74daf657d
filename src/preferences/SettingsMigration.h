#pragma once

#include "assistant/BrainReadiness.h"

#include <QCoroTask>
#include <QString>
#include <QStringView>

#include <functional>

namespace lumvarde::support {
class UserDefaults;
} // namespace lumvarde::support

namespace lumvarde::preferences {

class AssistantPreferences;
class PublishingPreferences;

// Keys without a preference of their own.
namespace SettingsKey {
inline constexpr QStringView schemaVersion = u"settings.schemaVersion";
// Retired: removed at every start.
inline constexpr QStringView subtitleConsent = u"settings.subtitleConsent";
// Retired single-channel connection: read once by the legacy account step, never written.
inline constexpr QStringView youtubeConnectedChannel = u"settings.youtubeConnectedChannel";
// Keychain account of the retired single-channel connection's tokens.
inline constexpr QStringView legacyYouTubeTokenAccount = u"settings.youtubeToken";
} // namespace SettingsKey

// The steps that bring an older settings store up to the current schema. Settings runs them as it
// is made; the replacement of a retired assistant finishes later (Settings::
// finishOpenRouterAssistantMigration), once readiness probes can run.
namespace settingsmigration {

inline constexpr int currentSchemaVersion = 5;

// A readiness probe for the replacement of a retired assistant: given a provider token, its back
// end's verdict. It may throw or never finish; the caller bounds it.
using MigrationProbe = std::function<QCoro::Task<assistant::BrainReadiness>(QString provider)>;

// Before anything is read: a retired OpenRouter assistant choice becomes "local", so the settings
// start on a provider that exists, and the replacement is marked pending.
void retireOpenRouterChoice(support::UserDefaults &store);
// From schema 0: the retired single-channel connection becomes the one account, when its token
// still exists.
void adoptLegacyYouTubeAccount(support::UserDefaults &store, PublishingPreferences &publishing,
                               const std::function<bool()> &legacyTokenExists);
// Each step up to the current schema discards consent given under older rules.
void runSchemaSteps(AssistantPreferences &assistant, qint64 fromVersion);
// The probe's answer, or unknown when it throws or takes longer than `timeoutSeconds`. A probe
// that never finishes is left behind; its late answer goes nowhere.
QCoro::Task<assistant::BrainReadiness> boundedReadiness(QString candidate, double timeoutSeconds,
                                                        MigrationProbe probe);

} // namespace settingsmigration

} // namespace lumvarde::preferences
