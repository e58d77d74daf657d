#include "assistant/AssistantDestination.h"

#include "support/UrlComponents.h"

using namespace Qt::StringLiterals;

namespace lumvarde {

AssistantDestination AssistantDestination::endpoint(const QString &url, const QString &provider)
{
    const AssistantDestination invalid{provider, u"invalid"_s};
    const auto parts = UrlComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host)
        return invalid;
    const QString scheme = parts->scheme->toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return invalid;
    QString host = parts->host->toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return invalid;
    // An IP literal keeps its brackets, so the port stays readable in the origin.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = parts->port.value_or(scheme == u"https"_s ? 443 : 80);
    return {provider, scheme + u"://"_s + host + u':' + QString::number(port)};
}

const AssistantDestination &AssistantDestination::voice()
{
    static const AssistantDestination destination =
        endpoint(QString::fromUtf16(AssistantEndpoint::voice), u"voice"_s);
    return destination;
}

} // namespace lumvarde
