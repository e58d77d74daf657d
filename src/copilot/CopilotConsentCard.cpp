/*
 * Holds one pending question, a destination with a publish flag, and turns a yes into a stored
 * consent only while that question still matches what is due. show() replaces the question,
 * grant() writes to the settings and settled() only reads the permissions. Neither of the last two
 * clears the card, so it stands until show() is called with something else.
 */
#include "copilot/CopilotConsentCard.h"

namespace lumvarde::copilot {

CopilotConsentCard::CopilotConsentCard(QObject *owner) : QObject(owner) {}

QString CopilotConsentCard::label(const QString &otherwise) const
{
    return m_destination ? m_destination->displayLabel() : otherwise;
}

void CopilotConsentCard::show(const std::optional<assistant::AssistantDestination> &destination,
                              bool isPublish)
{
    // Two empty optionals count as equal. The values are compared only when both exist, because
    // has_value() is matched first.
    const bool sameDestination = m_destination.has_value() == destination.has_value() &&
                                 (!m_destination || *m_destination == *destination);
    if (sameDestination && m_isPublish == isPublish)
        return;
    m_destination = destination;
    m_isPublish = isPublish;
    Q_EMIT changed();
}

bool CopilotConsentCard::grant(const std::optional<assistant::AssistantDestination> &due,
                               preferences::Settings *settings, bool sendFrames)
{
    // grantAssistantConsent() comes last in the chain, so a mismatch or missing settings records
    // nothing.
    if (!m_destination || !due || *m_destination != *due || !settings ||
        !settings->assistant()->grantAssistantConsent(*m_destination))
        return false;
    // Reached only once the consent was taken; a refused grant leaves the frames choice as it was.
    settings->assistant()->setCopilotSendsFrames(sendFrames);
    return true;
}

bool CopilotConsentCard::settled(const assistant::AssistantDestination &due,
                                 const assistant::AssistantPermissions *permissions) const
{
    return m_destination && due == *m_destination && permissions && permissions->hasConsent(*m_destination);
}

} // namespace lumvarde::copilot

#include "moc_CopilotConsentCard.cpp"
