/*
 * Derives the configured state from the engine folder and the completion flag, and announces it
 * only when the result flips. Assigning either preference runs a hook that recomputes it.
 */
#include "preferences/EnginePreferences.h"

namespace lumvarde::preferences {

EnginePreferences::EnginePreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent)
    : EnginePreferencesBase(std::move(store), parent),
      m_configured(m_onboardingCompleted && !m_repoPath.isEmpty()),
      m_hasPersistedOnboardingCompletion(m_store->contains(SettingsKey::onboardingCompleted))
{
}

void EnginePreferences::updateConfigured()
{
    const bool configured = m_onboardingCompleted && !m_repoPath.isEmpty();
    if (configured == m_configured)
        return;
    m_configured = configured;
    Q_EMIT isConfiguredChanged();
}

void EnginePreferences::repoPathAssigned(const QString &)
{
    updateConfigured();
}

void EnginePreferences::onboardingCompletedAssigned(bool)
{
    updateConfigured();
}

void EnginePreferences::completeOnboarding(const QString &repoPath)
{
    if (repoPath.isEmpty())
        return;
    // The folder goes first: on a first setup, the flag assignment then flips the configured state
    // with the new folder already in place.
    setRepoPath(repoPath);
    setOnboardingCompleted(true);
    m_hasPersistedOnboardingCompletion = true;
}

void EnginePreferences::resolveOnboardingCompletionMigration()
{
    if (m_hasPersistedOnboardingCompletion)
        return;
    // Without a folder this stores false, so the key exists and the next start skips this.
    setOnboardingCompleted(!m_repoPath.isEmpty());
    m_hasPersistedOnboardingCompletion = true;
}

} // namespace lumvarde::preferences

#include "moc_EnginePreferences.cpp"
