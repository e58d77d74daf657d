/*
 * Reduces endpoint URLs to the origins that consent is recorded against, and decides whether an
 * address names this computer. Two readings of a URL exist side by side: endpoint() gives
 * "invalid" for a text without an http or https scheme, while hostOverAllowedScheme() also accepts
 * a bare authority and feeds the loopback tests. Destinations are compared for exact equality, so
 * the normalization in endpoint() decides which spellings share one consent.
 */
#include "assistant/AssistantDestination.h"

#include "assistant/BrainProviderOption.h"
#include "support/LoopbackListener.h"
#include "support/UrlComponents.h"

#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

AssistantDestination AssistantDestination::endpoint(const QString &url, const QString &provider)
{
    const AssistantDestination invalid{provider, u"invalid"_s};
    const auto parts = support::UrlComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host)
        return invalid;
    const QString scheme = parts->scheme->toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return invalid;
    QString host = parts->host->toLower();
    // Spellings of one host must give one key: "API.Example.com." becomes "api.example.com". A
    // host made of dots alone ends up empty and is rejected below.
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

QString AssistantDestination::displayLabel() const
{
    if (origin != provider)
        return origin;
    if (const auto option = BrainProviderOption::find(provider))
        return option->title();
    return origin;
}

namespace {

QString withoutBrackets(QString host)
{
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

std::optional<QString> decodedHost(const support::UrlComponents &parts)
{
    if (!parts.host || parts.host->isEmpty())
        return std::nullopt;
    // Decoding lets "%6Cocalhost" be recognized as "localhost".
    return QUrl::fromPercentEncoding(parts.host->toUtf8());
}

} // namespace

// A text without a host (such as "localhost:8080", whose "localhost" reads as a scheme) is read
// again as a bare authority.
std::optional<QString> AssistantDestination::hostOverAllowedScheme(const QString &url)
{
    static const QSet<QString> allowedSchemes{u"http"_s, u"https"_s, QString()};
    if (const auto parts = support::UrlComponents::parse(url)) {
        if (const auto host = decodedHost(*parts)) {
            if (allowedSchemes.contains(parts->scheme.value_or(QString()).toLower()))
                return host;
            return std::nullopt;
        }
    }
    if (const auto parts = support::UrlComponents::parse(u"//"_s + url))
        return decodedHost(*parts);
    return std::nullopt;
}

bool AssistantDestination::isThisMacURL(const QString &url)
{
    const auto host = hostOverAllowedScheme(url);
    return host && isLoopbackHost(*host);
}

bool AssistantDestination::isLoopbackHost(const QString &host)
{
    const QString name = withoutBrackets(host.toLower());
    if (name == u"localhost"_s || name == u"::1"_s)
        return true;
    const QStringList parts = name.split(u'.');
    if (parts.size() != 4 || parts.front() != u"127"_s)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool AssistantDestination::isServedByAnotherAccount(const QString &url)
{
    if (!isThisMacURL(url))
        return false;
    // Read the same way as the host: a bare "localhost:8080" is an authority.
    std::optional<support::UrlComponents> parts = support::UrlComponents::parse(url);
    // "localhost:8080" first parses with "localhost" as the scheme and no host, so port 8080 shows
    // up only in the second parse.
    if (!parts || !decodedHost(*parts))
        parts = support::UrlComponents::parse(u"//"_s + url);
    if (!parts)
        return false;
    const bool https = parts->scheme && parts->scheme->compare(u"https"_s, Qt::CaseInsensitive) == 0;
    const int port = parts->port.value_or(https ? 443 : 80);
    // Checked before the narrowing cast, which would turn 65537 into port 1.
    if (port <= 0 || port > 65535)
        return false;
    return support::loopbacklistener::owner(quint16(port)) == support::loopbacklistener::Owner::anotherUser;
}

const AssistantDestination &AssistantDestination::voice()
{
    static const AssistantDestination destination =
        endpoint(QString::fromUtf16(AssistantEndpoint::voice), u"voice"_s);
    return destination;
}

} // namespace lumvarde::assistant
