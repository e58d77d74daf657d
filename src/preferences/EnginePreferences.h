#pragma once

#include "preferences/EnginePreferencesBase.h"

namespace lumvarde::preferences {

// The engine folder, the engine launcher and whether first-run setup is done. The application
// counts as configured once setup was completed for a non-empty engine folder.
class EnginePreferences : public lumvarde::preferences::EnginePreferencesBase
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)

public:
    explicit EnginePreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent = nullptr);

    [[nodiscard]] bool isConfigured() const { return m_configured; }
    // Marks first-run setup done for an engine folder; an empty path does nothing.
    void completeOnboarding(const QString &repoPath);
    // Gives a store from before the completion flag its flag, once: set up when an engine folder
    // was chosen.
    void resolveOnboardingCompletionMigration();

Q_SIGNALS:
    void isConfiguredChanged();

protected:
    void repoPathAssigned(const QString &previous) override;
    void onboardingCompletedAssigned(bool previous) override;

private:
    void updateConfigured();

    bool m_configured = false;
    // In memory only: whether the store holds the completion flag.
    bool m_hasPersistedOnboardingCompletion = false;
};

} // namespace lumvarde::preferences
