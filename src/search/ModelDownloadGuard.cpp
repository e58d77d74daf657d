/*
 * Decides whether a model download may go to a URL: refusal() returns none to let it pass,
 * otherwise a short text naming the scheme or host it turned down.
 */
#include "search/ModelDownloadGuard.h"

using namespace Qt::StringLiterals;

namespace lumvarde::search {

const QStringList &ModelDownloadGuard::hubHosts()
{
    static const QStringList hosts{u"huggingface.co"_s, u"hf.co"_s};
    return hosts;
}

std::optional<QString> ModelDownloadGuard::refusal(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return u"scheme=<nil>"_s;
    QString host = url.host(QUrl::FullyDecoded).toLower();
    // "hf.co." with its root dot names the same host as "hf.co", so one dot is dropped before the
    // lists are compared.
    if (host.endsWith(u'.'))
        host.chop(1);
    const bool loopback = m_loopbackHosts.contains(host);
    const QString lowerScheme = scheme.toLower();
    if (lowerScheme != u"https"_s && !(loopback && lowerScheme == u"http"_s))
        return u"scheme="_s + scheme;
    if (url.host(QUrl::FullyDecoded).isEmpty())
        return u"<empty-host>"_s;
    // Only whole names match: a subdomain of a hub host is refused and returned as the reason.
    if (hubHosts().contains(host) || loopback)
        return std::nullopt;
    return host;
}

} // namespace lumvarde::search
