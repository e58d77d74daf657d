#include "preferences/BaseURL.h"

#include "support/UrlComponents.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

// The hosts that count as this computer when a base URL is given without a scheme.
bool isLoopbackHost(const QString &host)
{
    return host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
}

bool startsWithScheme(const QString &text)
{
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
    if (!startsWithScheme(trimmed))
        trimmed = u"//"_s + withoutLeadingSlashes(trimmed);
    const auto parts = UrlComponents::parse(trimmed);
    if (!parts || !parts->host)
        return {};
    QString host = parts->host->toLower();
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
    const QString scheme = isLoopbackHost(baseURLHost(trimmed)) ? u"http"_s : u"https"_s;
    return scheme + u"://"_s + withoutLeadingSlashes(trimmed);
}

} // namespace lumvarde
