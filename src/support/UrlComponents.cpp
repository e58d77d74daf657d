/*
 * Splits a URL text in one left-to-right pass, copying each part out exactly as written. Every
 * character is checked first, so the later steps deal only with printable ASCII. A single position
 * then moves past the scheme, the authority, the path, the query and the fragment, and each step
 * starts where the previous one stopped. Percent-encoding is left in place by the split;
 * percentDecodedBytes() is a separate step that parse() does not call.
 */
#include "support/UrlComponents.h"

using namespace Qt::StringLiterals;

namespace lumvarde::support {

namespace {

bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isUrlCharacter(QChar c)
{
    // Refuses the space and control characters below it, then DEL and everything above ASCII,
    // surrogate halves included.
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
        return false;
    return !u"<>\"{}|\\^`"_s.contains(c);
}

// reg-name of RFC 3986: unreserved, percent-encoded and sub-delims.
bool isHostCharacter(QChar c)
{
    return isAlpha(c) || isDigit(c) || u"-._~%!$&'()*+,;="_s.contains(c);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QByteArray> percentDecodedBytes(QByteArrayView text)
{
    QByteArray decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.append(text[i]);
            continue;
        }
        // Both digits must exist: "%41" has size 3 and passes with i = 0, "%4" has size 2 and is
        // refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the byte "A". The result may be any byte, zero included,
        // and need not be valid UTF-8.
        decoded.append(char(high * 16 + low));
        i += 2;
    }
    return decoded;
}

std::optional<UrlComponents> UrlComponents::parse(const QString &text)
{
    for (const QChar c : text) {
        if (!isUrlCharacter(c))
            return std::nullopt;
    }

    UrlComponents parts;
    qsizetype pos = 0;

    // A scheme is letters first, then letters, digits, "+", "-" or ".", up to a ":".
    if (!text.isEmpty() && isAlpha(text.front())) {
        qsizetype i = 1;
        while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == u'+' ||
                                   text[i] == u'-' || text[i] == u'.'))
            ++i;
        // Without the ":" the scanned letters belong to the path: "a/b:c" stops at "/" and has no
        // scheme. "localhost:8080" does read as scheme "localhost" with path "8080".
        if (i < text.size() && text[i] == u':') {
            parts.scheme = text.left(i);
            pos = i + 1;
        }
    }

    if (text.mid(pos, 2) == u"//"_s) {
        pos += 2;
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
            ++end;
        QString authority = text.mid(pos, end - pos);
        pos = end;

        // The last "@" separates, so "a@b@h" has user info "a@b" and host "h".
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            parts.userInfo = authority.left(at);
            authority = authority.mid(at + 1);
        }

        QString host;
        QString portText;
        // Brackets are handled first because an IPv6 address has colons of its own. In
        // "[::1]:8080" the bracket closes at 4, the host is "::1" and the rest ":8080".
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            host = authority.mid(1, close - 1);
            const QString rest = authority.mid(close + 1);
            if (!rest.isEmpty()) {
                if (!rest.startsWith(u':'))
                    return std::nullopt;
                portText = rest.mid(1);
            }
            for (const QChar c : host) {
                if (!(isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
                      c == u'.'))
                    return std::nullopt;
            }
        } else {
            // Only the last colon can start a port; an earlier one stays in the host, where the
            // character check refuses it.
            const qsizetype colon = authority.lastIndexOf(u':');
            host = colon >= 0 ? authority.left(colon) : authority;
            if (colon >= 0)
                portText = authority.mid(colon + 1);
            for (const QChar c : host) {
                if (!isHostCharacter(c))
                    return std::nullopt;
            }
        }
        if (!portText.isEmpty()) {
            bool ok = false;
            // Checked by hand because toInt() would also take a sign, as in "+80".
            for (const QChar c : portText) {
                if (!isDigit(c))
                    return std::nullopt;
            }
            // Five digits at most keep toInt() far from overflow; 99999 still converts and then
            // fails the range check.
            const int port = portText.size() <= 5 ? portText.toInt(&ok) : -1;
            if (!ok || port > 65535)
                return std::nullopt;
            parts.port = port;
        }
        parts.host = host;
    }

    qsizetype pathEnd = pos;
    while (pathEnd < text.size() && text[pathEnd] != u'?' && text[pathEnd] != u'#')
        ++pathEnd;
    parts.path = text.mid(pos, pathEnd - pos);
    pos = pathEnd;
    // The path ended at the first "?" or "#", so in "/p#a?b" the "?" belongs to the fragment and
    // there is no query.
    if (pos < text.size() && text[pos] == u'?') {
        qsizetype queryEnd = pos + 1;
        while (queryEnd < text.size() && text[queryEnd] != u'#')
            ++queryEnd;
        parts.query = text.mid(pos + 1, queryEnd - pos - 1);
        pos = queryEnd;
    }
    if (pos < text.size() && text[pos] == u'#')
        parts.fragment = text.mid(pos + 1);
    return parts;
}

} // namespace lumvarde::support
