#pragma once

#include <QHashFunctions>
#include <QString>

namespace lumvarde {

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

    friend bool operator==(const AssistantDestination &, const AssistantDestination &) = default;
};

inline size_t qHash(const AssistantDestination &destination, size_t seed = 0) noexcept
{
    return qHashMulti(seed, destination.provider, destination.origin);
}

} // namespace lumvarde
