/*
 * Decides which assistant the Copilot's next send goes to and keeps the shown names in step with
 * that choice. chosen() prefers the live provider over the one from the setup, and a
 * conversation's fallback takes precedence in next() for as long as fallbackHolds() agrees.
 * current() is where both names are refreshed, so next() passes through it on either path.
 */
#include "copilot/CopilotRoute.h"

namespace lumvarde::copilot {

CopilotRoute::CopilotRoute(Setup setup, QObject *owner)
    : QObject(owner), m_setup(std::move(setup)), m_headerName(new CopilotHeaderName(owner))
{
    m_providerName = m_setup.provider ? m_setup.provider->displayName() : QString();
    connect(m_headerName, &CopilotHeaderName::textChanged, this, &CopilotRoute::headerNameChanged);
    m_headerName->show(m_setup.provider);
}

CopilotRoute::Provider CopilotRoute::chosen() const
{
    Provider provider = m_setup.liveProvider ? m_setup.liveProvider() : nullptr;
    return provider ? provider : m_setup.provider;
}

bool CopilotRoute::fallbackHolds() const
{
    return m_fallback && m_setup.settings && m_fallback->brain && m_fallback->current(*m_setup.settings);
}

// The names and the return value can differ: while the fallback holds, the names are the
// fallback's but the provider returned is still the chosen one. A caller that wants the fallback
// has to use next().
CopilotRoute::Provider CopilotRoute::current()
{
    const Provider provider = chosen();
    QString name = provider ? provider->displayName() : QString();
    Provider shown = provider;
    if (fallbackHolds()) {
        name = m_fallback->brain->displayName();
        shown = m_fallback->brain;
    }
    if (m_providerName != name) {
        m_providerName = name;
        Q_EMIT providerNameChanged();
    }
    m_headerName->show(shown);
    return provider;
}

CopilotRoute::Next CopilotRoute::next()
{
    if (m_fallback) {
        if (fallbackHolds()) {
            (void)current();
            return {m_fallback->brain, m_fallback};
        }
        // Cleared before the signal and before current() below, so a slot that reads
        // conversationFallback() finds none and the names return to the chosen assistant.
        m_fallback.reset();
        Q_EMIT fallbackDropped();
    }
    return {current(), std::nullopt};
}

std::optional<assistant::AssistantDestination>
CopilotRoute::expectedDestination(const std::optional<Fallback> &fallback)
{
    if (fallback)
        return m_setup.settings ? fallback->current(*m_setup.settings) : std::nullopt;
    const Provider provider = current();
    if (!provider)
        return std::nullopt;
    return provider->consentDestination();
}

std::optional<QString> CopilotRoute::awaitingConsent(const assistant::BrainProvider &provider) const
{
    const assistant::BrainEgress egress = provider.egress();
    if (egress.isOnDevice())
        return std::nullopt;
    // Without a permissions object nothing counts as consented, so a provider that leaves the
    // device is reported as waiting.
    if (m_setup.permissions && m_setup.permissions->hasConsent(provider.consentDestination()))
        return std::nullopt;
    return egress.provider.isEmpty() ? provider.consentDestination().provider : egress.provider;
}

} // namespace lumvarde::copilot

#include "moc_CopilotRoute.cpp"
