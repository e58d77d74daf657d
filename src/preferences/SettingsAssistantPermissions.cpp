/*
 * Answers permission questions from the live settings, without a copy of its own, and passes their
 * observer calls on as changed(). The settings are held weakly: once they are gone, consent and
 * frames are denied, the allowed list is empty and grants fail.
 */
#include "preferences/SettingsAssistantPermissions.h"

#include "preferences/Settings.h"

namespace lumvarde::preferences {

SettingsAssistantPermissions::SettingsAssistantPermissions(Settings *settings, QObject *parent)
    : assistant::AssistantPermissions(parent), m_settings(settings)
{
    if (settings) {
        // The settings keep this callback, so it holds a weak pointer instead of a bare this and
        // does nothing once this object is destroyed.
        QPointer<SettingsAssistantPermissions> self = this;
        m_observer = settings->assistant()->addAssistantPermissionObserver([self] {
            if (self)
                Q_EMIT self->changed();
        });
    }
}

SettingsAssistantPermissions::~SettingsAssistantPermissions()
{
    // The settings may be destroyed first; then there is no observer left to remove.
    if (m_settings)
        m_settings->assistant()->removeAssistantPermissionObserver(m_observer);
}

bool SettingsAssistantPermissions::hasConsent(const assistant::AssistantDestination &destination) const
{
    // Whole entries are compared, so a subtitle marker ("subtitles|" plus the key) does not count
    // as consent for that key.
    return m_settings && m_settings->assistant()->copilotCloudConsent().contains(destination.key());
}

QList<assistant::AssistantDestination> SettingsAssistantPermissions::allowedDestinations() const
{
    return m_settings ? m_settings->assistant()->assistantConsentDestinations()
                      : QList<assistant::AssistantDestination>();
}

bool SettingsAssistantPermissions::sendsFrames() const
{
    return m_settings && m_settings->assistant()->copilotSendsFrames();
}

assistant::AssistantDestination SettingsAssistantPermissions::selectedDestination() const
{
    // Callers get a destination even without settings, marked "invalid" instead of naming a real
    // one.
    if (!m_settings)
        return {QString(), QStringLiteral("invalid")};
    return m_settings->assistant()->assistantDestination(m_settings->assistant()->brainProvider());
}

QString SettingsAssistantPermissions::thumbnailProvider() const
{
    return m_settings ? m_settings->assistant()->imageGenDestination().provider : QStringLiteral("imagegen");
}

bool SettingsAssistantPermissions::grantConsent(const assistant::AssistantDestination &destination)
{
    return m_settings && m_settings->assistant()->grantAssistantConsent(destination);
}

void SettingsAssistantPermissions::withdrawConsent(const assistant::AssistantDestination &destination)
{
    if (m_settings)
        m_settings->assistant()->withdrawAssistantConsent(destination);
}

} // namespace lumvarde::preferences

#include "moc_SettingsAssistantPermissions.cpp"
