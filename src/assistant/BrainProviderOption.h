#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lumvarde {

// One entry of the fixed assistant catalogue: a provider token with the name and line the pickers
// show, and the command-line tool it needs, if any.
class BrainProviderOption
{
public:
    [[nodiscard]] QString id() const { return m_id; }
    // Translated.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    // The tool the provider runs ("claude", "codex", "gemini"), empty for the local endpoint.
    [[nodiscard]] QString requiredCLI() const { return m_requiredCLI; }

    // "local", "claude", "codex", "gemini", in this order.
    [[nodiscard]] static const QList<BrainProviderOption> &all();
    [[nodiscard]] static const QSet<QString> &offeredProviders();
    [[nodiscard]] static std::optional<BrainProviderOption> find(const QString &id);
    // The entry of `id`, else the first entry.
    [[nodiscard]] static BrainProviderOption option(const QString &id);

private:
    BrainProviderOption(QString id, const char *title, const char *subtitle, QString requiredCLI)
        : m_id(std::move(id)), m_title(title), m_subtitle(subtitle), m_requiredCLI(std::move(requiredCLI))
    {
    }

    QString m_id;
    const char *m_title;
    const char *m_subtitle;
    QString m_requiredCLI;
};

} // namespace lumvarde
