/*
 * Keeps the assistant's consent list in step with the settings it depends on and answers where
 * data may go. The Assigned hooks run once a setting holds its new value; they adjust what hangs
 * on it and, for the provider, the permissions and the endpoints, call the registered observers.
 * Consent questions are answered by building a destination and looking for its key in
 * m_copilotCloudConsent, while the consentlist functions take care of the form of that list.
 */
#include "preferences/AssistantPreferences.h"

#include "assistant/AssistantConsentScope.h"
#include "assistant/ModelFallbackNotice.h"
#include "preferences/BaseURL.h"
#include "preferences/ConsentList.h"
#include "preferences/SettingsMigration.h"

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

AssistantPreferences::AssistantPreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent)
    : AssistantPreferencesBase(std::move(store), parent)
{
    // The repaired list goes straight to the store, and only when something was dropped, so
    // construction does not pass through the setter and its hook.
    const QStringList storedConsent = m_copilotCloudConsent;
    m_copilotCloudConsent = consentlist::withoutOrphanedSubtitleMarkers(storedConsent);
    if (m_copilotCloudConsent != storedConsent)
        writePreference(*m_store, SettingsKey::copilotCloudConsent, m_copilotCloudConsent);
    m_store->remove(SettingsKey::subtitleConsent);

    // A model that is not on the list gives way to the first one. This changes the member alone;
    // the line writes nothing to the store.
    if (!imageGenModels().contains(m_imageGenModel))
        m_imageGenModel = imageGenModels().first();
    // While the base constructor runs, a virtual call cannot reach this class's
    // normalizedImageGenBaseURL, so the loaded value is normalized here.
    m_imageGenBaseURL = normalizedBaseURL(m_imageGenBaseURL);
}

// The order matters: the constructor falls back to the first entry.
const QStringList &AssistantPreferences::imageGenModels()
{
    static const QStringList models{u"google/gemini-3-pro-image-preview"_s, u"openai/gpt-5.4-image-2"_s};
    return models;
}

void AssistantPreferences::brainProviderAssigned(const QString &)
{
    // The counter rises before the observers run, so a callback that compares it with a remembered
    // value already sees the change. Choosing the same provider again counts too.
    ++m_assistantSelectionGeneration;
    Q_EMIT assistantSelectionGenerationChanged();
    // Any choice of the user completes the replacement of a retired assistant.
    if (m_openRouterAssistantMigrationPending) {
        // Completed is set before pending is cleared, so there is no moment at which both are
        // false.
        setOpenRouterAssistantMigrationCompleted(true);
        setOpenRouterAssistantMigrationPending(false);
    }
    runPermissionObservers();
}

void AssistantPreferences::copilotCloudConsentAssigned(const QStringList &)
{
    runPermissionObservers();
}

void AssistantPreferences::copilotSendsFramesAssigned(bool)
{
    runPermissionObservers();
}

void AssistantPreferences::brainModelAssigned(const QString &previous)
{
    // Assigning the same model again keeps the notice. The pointer is a QPointer, so it is null
    // when no notice was set and also after the notice was destroyed.
    if (previous != m_brainModel && m_modelFallbackNotice)
        m_modelFallbackNotice->setLastFallback(std::nullopt);
}

void AssistantPreferences::brainClaudeModelAssigned(const QString &previous)
{
    if (previous != m_brainClaudeModel && m_modelFallbackNotice)
        m_modelFallbackNotice->setLastFallback(std::nullopt);
}

void AssistantPreferences::brainLocalBaseURLAssigned(const QString &previous)
{
    runPermissionObservers();
    // Consent was given to an origin: a path change keeps it, any other change drops it.
    if (assistant::AssistantDestination::endpoint(m_brainLocalBaseURL, u"local"_s) !=
        assistant::AssistantDestination::endpoint(previous, u"local"_s))
        withdrawCopilotCloudConsent(u"local"_s);
}

QString AssistantPreferences::normalizedImageGenBaseURL(const QString &value) const
{
    return normalizedBaseURL(value);
}

// Assigning the consent list runs the observers through its own hook as well, so one change of
// endpoint can call them more than once.
void AssistantPreferences::imageGenBaseURLAssigned(const QString &)
{
    // Consent for image generation belongs to the endpoint in use; entries of earlier endpoints go.
    setCopilotCloudConsent(consentlist::keepingOnlyImageGenEntry(m_copilotCloudConsent,
                                                                 assistantDestination(u"imagegen"_s).key()));
    runPermissionObservers();
}

// The "local" and "imagegen" destinations follow the addresses in the settings and change with
// them; the API providers have fixed endpoints.
assistant::AssistantDestination AssistantPreferences::assistantDestination(const QString &provider) const
{
    if (provider == u"local"_s)
        return assistant::AssistantDestination::endpoint(m_brainLocalBaseURL, provider);
    if (provider == u"openrouter"_s)
        return assistant::AssistantDestination::endpoint(
            QString::fromUtf16(assistant::AssistantEndpoint::openRouter), provider);
    if (provider == u"imagegen"_s)
        return assistant::AssistantDestination::endpoint(m_imageGenBaseURL, provider);
    if (provider == u"openai"_s)
        return assistant::AssistantDestination::endpoint(
            QString::fromUtf16(assistant::AssistantEndpoint::openAI), provider);
    if (provider == u"anthropic"_s)
        return assistant::AssistantDestination::endpoint(
            QString::fromUtf16(assistant::AssistantEndpoint::anthropic), provider);
    if (provider == u"gemini-api"_s)
        return assistant::AssistantDestination::endpoint(
            QString::fromUtf16(assistant::AssistantEndpoint::geminiAPI), provider);
    if (provider == u"voice"_s)
        return assistant::AssistantDestination::voice();
    // Any other name serves as its own origin: "abc" gives provider "abc" with origin "abc".
    return {provider, provider};
}

QList<assistant::AssistantDestination> AssistantPreferences::assistantConsentDestinations() const
{
    return consentlist::destinations(m_copilotCloudConsent);
}

bool AssistantPreferences::grantAssistantConsent(const assistant::AssistantDestination &destination)
{
    // The origin "invalid" is refused first, because it would pass the comparison below whenever
    // the provider's own origin is "invalid" too.
    if (destination.provider.isEmpty() || destination.origin == u"invalid"_s)
        return false;
    // The address may have changed since the destination was built; consent is recorded only for
    // the origin in use now.
    if (assistantDestination(destination.provider).origin != destination.origin)
        return false;
    const auto features =
        assistant::AssistantConsentScope::features(destination.provider, imageGenDestination().provider);
    const QStringList list =
        consentlist::granting(m_copilotCloudConsent, destination.key(),
                              features.contains(assistant::AssistantConsentScope::Feature::englishSubtitles));
    // Granting what is already granted still returns true, but assigns nothing and so runs no
    // observers.
    if (list != m_copilotCloudConsent)
        setCopilotCloudConsent(list);
    return true;
}

void AssistantPreferences::withdrawAssistantConsent(const assistant::AssistantDestination &destination)
{
    // Goes by the full key, so consent for the same provider at another origin stays.
    setCopilotCloudConsent(consentlist::withdrawing(m_copilotCloudConsent, destination.key()));
}

void AssistantPreferences::withdrawCopilotCloudConsent(const QString &provider)
{
    setCopilotCloudConsent(consentlist::withdrawingProvider(m_copilotCloudConsent, provider));
}

bool AssistantPreferences::hasSubtitleConsent(const assistant::AssistantDestination &destination) const
{
    // Subtitle text goes only where the user allowed it explicitly: the marker is written only
    // when the consent wording named the English subtitles, so no provider is exempt from it.
    const QString entry = destination.key();
    return m_copilotCloudConsent.contains(entry) && subtitleConsent().contains(entry);
}

QStringList AssistantPreferences::subtitleConsent() const
{
    return consentlist::subtitleEntries(m_copilotCloudConsent);
}

QString AssistantPreferences::imageGenEndpoint() const
{
    return m_imageGenBaseURL.isEmpty() ? QString::fromUtf16(assistant::AssistantEndpoint::openRouter)
                                       : m_imageGenBaseURL;
}

assistant::AssistantDestination AssistantPreferences::imageGenDestination() const
{
    const assistant::AssistantDestination openRouter = assistantDestination(u"openrouter"_s);
    // The endpoint is built with the provider name "openrouter" so that both sides carry the same
    // provider and the origin decides.
    if (assistant::AssistantDestination::endpoint(imageGenEndpoint(), u"openrouter"_s) == openRouter)
        return openRouter;
    return assistantDestination(u"imagegen"_s);
}

// The callback stays registered until it is removed by the returned id, so whatever it captures
// has to live that long.
QUuid AssistantPreferences::addAssistantPermissionObserver(std::function<void()> callback)
{
    const QUuid id = QUuid::createUuid();
    m_assistantPermissionObservers.insert(id, std::move(callback));
    return id;
}

void AssistantPreferences::removeAssistantPermissionObserver(const QUuid &id)
{
    m_assistantPermissionObservers.remove(id);
}

void AssistantPreferences::runPermissionObservers()
{
    // A copy: a callback may add or remove observers.
    const auto observers = m_assistantPermissionObservers;
    // The order of calls is unspecified, as the observers sit in a QHash. A callback removed
    // during this pass may still run from the copy, and one added waits for the next pass.
    for (const auto &callback : observers) {
        // Calling an empty std::function would throw.
        if (callback)
            callback();
    }
}

} // namespace lumvarde::preferences

#include "moc_AssistantPreferences.cpp"
