#pragma once

#include "preferences/AssistantPreferences.h"
#include "preferences/AutoCutPreferences.h"
#include "preferences/EnginePreferences.h"
#include "preferences/InterfacePreferences.h"
#include "preferences/PreferenceChoices.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/SettingsMigration.h"
#include "preferences/VoicePreferences.h"
#include "preferences/WatchFolderPreferences.h"
#include "support/Cancellation.h"
#include "support/TextTable.h"
#include "support/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::preferences {

// Every user preference of the application, kept in a UserDefaults suite under keys that begin
// with "settings.", in one group per subsystem they serve (Preferences.table lists them all).
// Lives on the GUI thread.
//
// Each preference is read from the store when the object is made, and then served from memory.
// Assigning one writes its key at once, even when the value is the same; only a real change
// emits its NOTIFY signal. An optional preference without a value removes its key. Creation
// brings older stores up to the current schema (5).
//
// Several objects may sit on one store; they do not see each other's changes (each read its
// values when it was made), and the last write to a key wins.
class Settings : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(lumvarde::preferences::EnginePreferences *engine READ engine CONSTANT)
    Q_PROPERTY(lumvarde::preferences::AssistantPreferences *assistant READ assistant CONSTANT)
    Q_PROPERTY(lumvarde::preferences::AutoCutPreferences *autoCut READ autoCut CONSTANT)
    Q_PROPERTY(lumvarde::preferences::PublishingPreferences *publishing READ publishing CONSTANT)
    Q_PROPERTY(lumvarde::preferences::VoicePreferences *voice READ voice CONSTANT)
    Q_PROPERTY(lumvarde::preferences::WatchFolderPreferences *watchFolder READ watchFolder CONSTANT)
    Q_PROPERTY(lumvarde::preferences::InterfacePreferences *ui READ ui CONSTANT)

public:
    using Appearance = lumvarde::preferences::Appearance;
    using AutonomyLevel = lumvarde::preferences::AutonomyLevel;
    using InterviewIntensity = lumvarde::preferences::InterviewIntensity;
    using PublishPhaseMode = lumvarde::preferences::PublishPhaseMode;
    using MigrationProbe = settingsmigration::MigrationProbe;

    static constexpr int currentSchemaVersion = settingsmigration::currentSchemaVersion;

    // Makes the object over `defaults` and runs the schema migrations. `legacyTokenExists` is
    // asked at most once, during creation, whether the retired single-channel YouTube token
    // exists, and only for a store that still names that channel; without one, the keyring is
    // asked.
    explicit Settings(std::shared_ptr<support::UserDefaults> defaults,
                      std::function<bool()> legacyTokenExists = {}, QObject *parent = nullptr);

    // The store to use: an interface-automation suite named by LUMVARDE_UI_TESTING and
    // LUMVARDE_UI_TEST_SUITE, else the standard suite "<bundle id>". A suite that cannot be opened
    // gives the standard one. Every caller makes the same choice, so an automation run keeps all
    // its preferences in one isolated suite.
    [[nodiscard]] static std::shared_ptr<support::UserDefaults> defaultStore();
    // The one settings object of the running application: the installed automation object, or
    // one made on first use over defaultStore(). GUI thread only; never deleted.
    [[nodiscard]] static Settings *shared();
    // Installs `settings` as the shared object when `suiteName` is an automation suite name; the
    // caller keeps the object alive for the rest of the run. False, and nothing changes, otherwise.
    static bool installUIAutomationShared(Settings *settings, const QString &suiteName);

    // The raw text of a choice, stored under its key: the case name ("auto" for `automatic`).
    template <typename Choice> [[nodiscard]] static QString choiceText(Choice value)
    {
        return support::rawValue(value);
    }
    // Exact, case-sensitive match of a raw text.
    template <typename Choice> [[nodiscard]] static std::optional<Choice> choiceFromText(const QString &text)
    {
        return support::fromRawValue<Choice>(QStringView(text));
    }

    [[nodiscard]] std::shared_ptr<support::UserDefaults> defaults() const { return m_defaults; }

    [[nodiscard]] EnginePreferences *engine() const { return m_engine; }
    [[nodiscard]] AssistantPreferences *assistant() const { return m_assistant; }
    [[nodiscard]] AutoCutPreferences *autoCut() const { return m_autoCut; }
    [[nodiscard]] PublishingPreferences *publishing() const { return m_publishing; }
    [[nodiscard]] VoicePreferences *voice() const { return m_voice; }
    [[nodiscard]] WatchFolderPreferences *watchFolder() const { return m_watchFolder; }
    [[nodiscard]] InterfacePreferences *ui() const { return m_interface; }

    // Replaces a retired OpenRouter assistant choice by the first ready of "claude", "codex" and
    // "gemini", else "local". Each probe is cut off after `timeoutSeconds` and then counts as
    // unknown. A choice the user makes meanwhile wins: the replacement then changes nothing. A
    // second call while one runs returns at once.
    QCoro::Task<> finishOpenRouterAssistantMigration(double timeoutSeconds, MigrationProbe probe,
                                                     support::CancellationToken cancel = {});
    // True exactly once per run while the notice of a completed replacement is still owed.
    bool claimOpenRouterMigrationNotice();
    // The window that claimed the notice no longer shows it.
    void releaseOpenRouterMigrationNotice() { m_openRouterNoticeClaimed = false; }

private:
    std::shared_ptr<support::UserDefaults> m_defaults;

    // Children, made after the stored values were brought into the current form.
    EnginePreferences *m_engine = nullptr;
    AssistantPreferences *m_assistant = nullptr;
    AutoCutPreferences *m_autoCut = nullptr;
    PublishingPreferences *m_publishing = nullptr;
    VoicePreferences *m_voice = nullptr;
    WatchFolderPreferences *m_watchFolder = nullptr;
    InterfacePreferences *m_interface = nullptr;

    // In memory only.
    bool m_openRouterMigrationRunning = false;
    bool m_openRouterNoticeClaimed = false;
};

} // namespace lumvarde::preferences
