#include "execution/Redaction.h"

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// Field names whose values are credentials, in the forms tools and Python tracebacks print them.
constexpr auto kSecretName = "[A-Za-z0-9_.\\-]*(?:token|secret|password|api[_\\-]?key)[A-Za-z0-9_.\\-]*";

const QRegularExpression &bearerPattern()
{
    // Covers "Authorization: Bearer …" as well as a bare "Bearer …" in a curl trace or a message.
    static const QRegularExpression re(uR"(\b(Bearer\s+)(?!\[REDACTED\])\S+)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &assignmentPattern()
{
    static const QRegularExpression re(
        uR"(\b([A-Z0-9_]*(?:API[_-]?KEY|TOKEN|SECRET|PASSWORD))\s*=\s*(?:"[^"]*"|'[^']*'|\S+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &quotedFieldPattern()
{
    // {"access_token": "…"} and Python's {'client_secret': '…'}: the value keeps its quotes.
    static const QRegularExpression re(uR"((["'])()"_s + QString::fromLatin1(kSecretName) +
                                           uR"()\1(\s*:\s*)(["'])(?:(?!\4)[^\\]|\\.)*\4)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &colonFieldPattern()
{
    // refresh_token: abc, client_secret : "abc"
    static const QRegularExpression re(uR"(\b()"_s + QString::fromLatin1(kSecretName) +
                                           uR"()(\s*:\s*)(?!\[REDACTED\])(?:"[^"]*"|'[^']*'|[^\s,;}\]]+))"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &keyShapedPattern()
{
    // Secret and restricted API keys; case matters, so ordinary words like "Desk-…" stay.
    static const QRegularExpression re(uR"(\b(?:sk|rk)-[A-Za-z0-9_\-]{12,})"_s);
    return re;
}

} // namespace

namespace StderrDiagnosticRedactor {

QString redact(const QString &text)
{
    return redact(text, QDir::homePath());
}

QString redact(const QString &text, const QString &homeDirectory)
{
    QString out = text;
    const QString home = homeDirectory.isEmpty() ? QString() : QDir::cleanPath(homeDirectory);
    if (!home.isEmpty() && home != u"/"_s)
        out.replace(home, u"~"_s);
    out.replace(bearerPattern(), u"\\1[REDACTED]"_s);
    out.replace(assignmentPattern(), u"\\1=[REDACTED]"_s);
    out.replace(quotedFieldPattern(), u"\\1\\2\\1\\3\\4[REDACTED]\\4"_s);
    out.replace(colonFieldPattern(), u"\\1\\2[REDACTED]"_s);
    out.replace(keyShapedPattern(), u"[REDACTED]"_s);
    return out;
}

} // namespace StderrDiagnosticRedactor

StderrCollector::StderrCollector(qsizetype maxBytes, CutLine cutLine)
    : m_maxBytes(qMax<qsizetype>(maxBytes, 0)), m_cutLine(cutLine)
{
}

void StderrCollector::append(const char *data, qsizetype size)
{
    m_buffer.append(data, size);
    if (m_buffer.size() <= m_maxBytes)
        return;
    m_truncated = true;
    m_buffer.remove(0, m_buffer.size() - m_maxBytes);
}

QString StderrCollector::tail() const
{
    QByteArrayView bytes(m_buffer);
    if (m_truncated) {
        // The cut may have left the rest of a character at the front.
        qsizetype skip = 0;
        while (skip < 3 && skip < bytes.size() && (uchar(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
        bytes = bytes.sliced(skip);
    }
    QString text = QString::fromUtf8(bytes);
    if (m_truncated) {
        const qsizetype newline = text.indexOf(u'\n');
        if (newline >= 0)
            text = text.mid(newline + 1);
        else if (m_cutLine == CutLine::dropped)
            text.clear();
    }
    text = StderrDiagnosticRedactor::redact(text.trimmed());
    return keepUtf8Tail(text, m_maxBytes).trimmed();
}

QString keepUtf8Tail(const QString &text, qsizetype maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return text;
    qsizetype start = bytes.size() - qMax<qsizetype>(maxBytes, 0);
    // Continuation bytes (10xxxxxx) never begin a character.
    while (start < bytes.size() && (uchar(bytes[start]) & 0xC0) == 0x80)
        ++start;
    return QString::fromUtf8(bytes.constData() + start, bytes.size() - start);
}

} // namespace lumvarde::execution
