/*
 * Looks for one named key in a checkout's .env.local: the whole file is read and decoded strictly,
 * then scanned line by line until a usable value turns up. Each failure on the way gives the same
 * empty result, so a caller cannot tell a missing file from a missing key.
 */
#include "support/EnvLocal.h"

#include "support/TextTrim.h"

#include <QFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace lumvarde::support::envlocal {

namespace {

bool isLineBreak(QChar c)
{
    // The range takes in LF, VT, FF and CR. A CRLF pair therefore ends two lines, the second one
    // empty and passed over.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimQuotes(QStringView value)
{
    // The ends are stripped separately and need not match: "'abc' with mixed quotes gives abc, and
    // a value of quotes alone becomes empty.
    qsizetype start = 0;
    qsizetype end = value.size();
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    while (start < end && isQuote(value[start]))
        ++start;
    while (end > start && isQuote(value[end - 1]))
        --end;
    return value.sliced(start, end - start);
}

} // namespace

std::optional<FoundKey> readEnvLocal(const QString &repoPath)
{
    if (repoPath.isEmpty())
        return std::nullopt;
    QFile file(repoPath + u"/.env.local"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() can return part of the file when reading fails, and a key cut short must not be
    // returned.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes an incomplete UTF-8 sequence at the end an error instead of holding it back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    static constexpr QStringView name = u"OPENROUTER_API_KEY=";
    qsizetype lineStart = 0;
    // The extra step at i == text.size() closes a last line that has no line break after it.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QStringView line = trimmedSpacesAndTabs(QStringView(text).sliced(lineStart, i - lineStart));
        lineStart = i + 1;
        if (line.startsWith(u'#') || !line.startsWith(name))
            continue;
        const QStringView value = trimQuotes(line.sliced(name.size()));
        if (!value.isEmpty())
            return FoundKey{value.toString(), u".env.local"_s};
    }
    return std::nullopt;
}

} // namespace lumvarde::support::envlocal
