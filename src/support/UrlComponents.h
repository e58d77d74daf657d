#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumvarde::support {

// The parts of a URL text, split by the generic URI syntax without resolving or cleaning anything.
// Used for the scheme, host and port of a configured endpoint (consent origins, base-URL
// normalisation) and for the strict reading of URLs that other programs ask us to open. Unlike QUrl it keeps
// a host with trailing dots ("localhost..") and an empty port ("http://h:/x" has no port), so an origin can
// be derived from what the user typed.
struct UrlComponents
{
    std::optional<QString> scheme;   // as written
    std::optional<QString> userInfo; // as written, the text before "@" in the authority
    std::optional<QString> host;     // as written, without the brackets of an IP literal; none without "//"
    std::optional<int> port;         // the explicit port, none when absent or empty
    QString path;                    // as written, still percent-encoded
    std::optional<QString> query;    // as written after "?", also when empty
    std::optional<QString> fragment; // as written after "#", also when empty

    // None when the text is not a URL at all: characters that may not appear in a URL (white
    // space, control characters, anything outside ASCII, "<>\"{}|\\^`"), a malformed IP literal,
    // invalid characters in the host or a port that is not a number up to 65535.
    [[nodiscard]] static std::optional<UrlComponents> parse(const QString &text);
};

// Strict percent-decoding: every "%" must be followed by two hex digits of either case, else the
// whole text is refused (none); every other byte is kept as it is, "+" included.
[[nodiscard]] std::optional<QByteArray> percentDecodedBytes(QByteArrayView text);

} // namespace lumvarde::support
