/*
 * Completes base URLs typed without a scheme and extracts their host. normalizedBaseURL asks
 * baseURLHost for the host to choose between http and https; a result with a scheme passes through
 * unchanged when normalized again.
 */
#include "preferences/BaseURL.h"

#include "assistant/AssistantDestination.h"
#include "support/UrlComponents.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

namespace {

bool startsWithScheme(const QString &text)
{
    // The "://" is required, so "localhost:8080" counts as a host with a port, not as a scheme.
    static const QRegularExpression pattern(u"^[a-zA-Z][a-zA-Z0-9+.-]*://"_s);
    return pattern.match(text).hasMatch();
}

QString withoutLeadingSlashes(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'/')
        ++i;
    return text.mid(i);
}

} // namespace

QString baseURLHost(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Without a scheme, the leading "//" makes the parser read the text as a host rather than as a
    // path.
    if (!startsWithScheme(trimmed))
        trimmed = u"//"_s + withoutLeadingSlashes(trimmed);
    const auto parts = support::UrlComponents::parse(trimmed);
    if (!parts || !parts->host)
        return {};
    QString host = parts->host->toLower();
    // Brackets around an IPv6 host go, so "[::1]" becomes "::1".
    while (host.startsWith(u'[') || host.startsWith(u']'))
        host.remove(0, 1);
    while (host.endsWith(u'[') || host.endsWith(u']'))
        host.chop(1);
    return host;
}

QString normalizedBaseURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || startsWithScheme(trimmed))
        return trimmed;
    // An address on this computer is spoken to over plain http; any other gets https.
    const QString scheme =
        assistant::AssistantDestination::isLoopbackHost(baseURLHost(trimmed)) ? u"http"_s : u"https"_s;
    return scheme + u"://"_s + withoutLeadingSlashes(trimmed);
}

} // namespace lumvarde::preferences
