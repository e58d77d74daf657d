#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace lumvarde::assistant {

// The fixed API bases of the cloud services an assistant feature may send to. Only the origin of
// each (https, host, port 443) ever enters a consent entry.
namespace AssistantEndpoint {
inline constexpr char16_t openRouter[] = u"https://openrouter.ai/api/v1";
inline constexpr char16_t openAI[] = u"https://api.openai.com/v1";
inline constexpr char16_t anthropic[] = u"https://api.anthropic.com/v1";
inline constexpr char16_t geminiAPI[] = u"https://generativelanguage.googleapis.com/v1beta/openai";
// The hosted realtime voice service, without path.
inline constexpr char16_t voice[] = u"https://api.openai.com";
} // namespace AssistantEndpoint

// Where assistant data goes: a provider token and the origin that receives it. HTTP providers
// ("local", "openrouter", "openai", "anthropic", "gemini-api", "imagegen", "voice") have the
// origin "<scheme>://<host>:<port>" of their endpoint; command-line providers ("claude", "codex",
// "gemini") have their own token as origin; an endpoint that cannot be used has "invalid".
// The user's consent is recorded per destination, as its key().
struct AssistantDestination
{
    QString provider;
    QString origin;

    // The consent entry: "v4|" + provider + "|" + origin, unescaped.
    [[nodiscard]] QString key() const { return QStringLiteral("v4|") + provider + u'|' + origin; }

    // The destination of an HTTP endpoint for `provider`. Never fails: a text that is not a URL,
    // a scheme other than http or https, or a missing host gives the origin "invalid". Scheme and
    // host are lower-cased, trailing dots of the host dropped, and the port is the explicit one,
    // else 443 for https and 80 for http; path, query and user information play no part.
    [[nodiscard]] static AssistantDestination endpoint(const QString &url, const QString &provider);

    // The hosted realtime voice service (provider "voice").
    [[nodiscard]] static const AssistantDestination &voice();

    // The text the user reads for this destination: the origin of an HTTP destination, the
    // provider's catalogue title for a command-line one (its token when the catalogue lacks it).
    [[nodiscard]] QString displayLabel() const;

    // Whether the origin names a usable endpoint.
    [[nodiscard]] bool isUsable() const { return origin != QStringLiteral("invalid"); }

    // Whether an endpoint URL names this computer: "localhost", "::1" or a dotted 127.a.b.c address
    // with four decimal parts up to 255, over http, https or no scheme (a bare "host:port/path" too).
    // "0.0.0.0", an empty host, ".local" names and short forms such as "127.1" are not this computer:
    // an endpoint there may be reached from elsewhere, so it needs consent and never gets frames.
    [[nodiscard]] static bool isThisMacURL(const QString &url);

    // Whether the loopback port of an endpoint URL is listened on by another account of this
    // computer: what is sent there is read by someone else, as on another computer. False for an
    // endpoint that is not on this computer, and while nothing listens there.
    [[nodiscard]] static bool isServedByAnotherAccount(const QString &url);

    // Whether data sent to an endpoint URL stays with this user on this computer: it names this
    // computer (isThisMacURL) and no other account listens at its port. Every decision that lets
    // data go without consent because it stays here asks this.
    [[nodiscard]] static bool isOnDeviceURL(const QString &url)
    {
        return isThisMacURL(url) && !isServedByAnotherAccount(url);
    }

    // Whether a bare host name is this computer: the one rule for "on this computer" everywhere
    // (frames, consent, probes). "localhost", "::1" (brackets allowed) or a dotted 127.a.b.c
    // address with four decimal parts up to 255; "0.0.0.0", the empty host and ".local" names are
    // reachable from elsewhere and so are not.
    [[nodiscard]] static bool isLoopbackHost(const QString &host);

    // The decoded host of an endpoint URL whose scheme is http, https or absent ("host:port/path"
    // is read as a bare authority); none for another scheme or no host.
    [[nodiscard]] static std::optional<QString> hostOverAllowedScheme(const QString &url);

    friend bool operator==(const AssistantDestination &, const AssistantDestination &) = default;
};

inline size_t qHash(const AssistantDestination &destination, size_t seed = 0) noexcept
{
    return qHashMulti(seed, destination.provider, destination.origin);
}

} // namespace lumvarde::assistant
