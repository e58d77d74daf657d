#include "preferences/SettingsAssistantPermissions.h"

#include "preferences/Settings.h"

namespace lumvarde {

SettingsAssistantPermissions::SettingsAssistantPermissions(Settings *settings, QObject *parent)
    : AssistantPermissions(parent), m_settings(settings)
{
    if (settings) {
        QPointer<SettingsAssistantPermissions> self = this;
        m_observer = settings->addAssistantPermissionObserver([self] {
            if (self)
                Q_EMIT self->changed();
        });
    }
}

SettingsAssistantPermissions::~SettingsAssistantPermissions()
{
    if (m_settings)
        m_settings->removeAssistantPermissionObserver(m_observer);
}

bool SettingsAssistantPermissions::hasConsent(const AssistantDestination &destination) const
{
    return m_settings && m_settings->copilotCloudConsent().contains(destination.key());
}

QList<AssistantDestination> SettingsAssistantPermissions::allowedDestinations() const
{
    return m_settings ? m_settings->assistantConsentDestinations() : QList<AssistantDestination>();
}

bool SettingsAssistantPermissions::sendsFrames() const
{
    return m_settings && m_settings->copilotSendsFrames();
}

AssistantDestination SettingsAssistantPermissions::selectedDestination() const
{
    if (!m_settings)
        return {QString(), QStringLiteral("invalid")};
    return m_settings->assistantDestination(m_settings->brainProvider());
}

QString SettingsAssistantPermissions::thumbnailProvider() const
{
    return m_settings ? m_settings->imageGenDestination().provider : QStringLiteral("imagegen");
}

bool SettingsAssistantPermissions::grantConsent(const AssistantDestination &destination)
{
    return m_settings && m_settings->grantAssistantConsent(destination);
}

void SettingsAssistantPermissions::withdrawConsent(const AssistantDestination &destination)
{
    if (m_settings)
        m_settings->withdrawAssistantConsent(destination);
}

} // namespace lumvarde
