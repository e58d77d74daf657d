/*
 * Describes who writes a project's text and answers, for each kind of route, where requests go,
 * whether they stay on this computer and what label to show. The factories set the kind together
 * with the fields it needs, and the three queries switch on that kind. Endpoint answers are
 * derived from the base URL alone, except for the model in the label.
 */
#include "assistant/PublishCopyRoute.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

QString hostOf(const QString &baseURL)
{
    const QUrl url(baseURL);
    return url.isValid() ? url.host() : QString();
}

bool isOpenRouter(const QString &baseURL)
{
    return hostOf(baseURL).toLower() == QStringView(PublishCopyRoute::openRouterHost);
}

} // namespace

PublishCopyRoute PublishCopyRoute::appGenerated(std::shared_ptr<const StructuredCopyBrain> brain)
{
    PublishCopyRoute route;
    // A null back end makes the route `none`, which is why the queries may use m_brain unchecked
    // under appGenerated. The kind is settled before the next line moves the pointer away.
    route.m_kind = brain ? Kind::appGenerated : Kind::none;
    route.m_brain = std::move(brain);
    return route;
}

PublishCopyRoute PublishCopyRoute::engineEndpoint(QString baseURL, QString model,
                                                  std::optional<QString> apiKey)
{
    PublishCopyRoute route;
    route.m_kind = Kind::engineEndpoint;
    route.m_baseURL = std::move(baseURL);
    route.m_model = std::move(model);
    route.m_apiKey = std::move(apiKey);
    return route;
}

std::optional<AssistantDestination> PublishCopyRoute::consentDestination() const
{
    switch (m_kind) {
    case Kind::appGenerated:
        return m_brain->consentDestination();
    case Kind::engineEndpoint:
        return AssistantDestination::endpoint(m_baseURL,
                                              isOpenRouter(m_baseURL) ? u"openrouter"_s : u"local"_s);
    case Kind::none:
        break;
    }
    return std::nullopt;
}

bool PublishCopyRoute::isOnDevice() const
{
    switch (m_kind) {
    case Kind::appGenerated: {
        // Egress is asked through BrainProvider, so the back end is cast to it first; a failed
        // cast gives null.
        const auto *provider = dynamic_cast<const BrainProvider *>(m_brain.get());
        return provider && provider->egress().isOnDevice();
    }
    case Kind::engineEndpoint:
        return AssistantDestination::isOnDeviceURL(m_baseURL);
    case Kind::none:
        break;
    }
    return true;
}

QString PublishCopyRoute::displayName() const
{
    switch (m_kind) {
    case Kind::appGenerated:
        return m_brain->displayName();
    case Kind::engineEndpoint: {
        if (isOpenRouter(m_baseURL))
            return u"OpenRouter · "_s + m_model;
        const QString host = hostOf(m_baseURL);
        return (host.isEmpty() ? u"Assistant"_s : host) + u" · "_s + m_model;
    }
    case Kind::none:
        break;
    }
    return {};
}

} // namespace lumvarde::assistant
