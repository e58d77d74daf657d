#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::execution {
struct PreflightCheck;
} // namespace lumvarde::execution

namespace lumvarde::assistant {

namespace brainsection {
Q_NAMESPACE
QML_NAMED_ELEMENT(BrainSectionKind)

// Which provider section the assistant settings show for a provider.
enum class BrainSectionKind { Local, OpenRouter, Claude, Codex, Gemini };
Q_ENUM_NS(BrainSectionKind)
} // namespace brainsection
using brainsection::BrainSectionKind;

// The one-line verdict under a provider row of the picker. `tool` names the command-line tool for
// cliNotInstalled and cliNotSignedIn and is empty otherwise.
struct BrainProviderAvailability
{
    enum class Kind { cliNotInstalled, cliNotSignedIn, ready, missingKey, local };

    Kind kind = Kind::local;
    QString tool;

    [[nodiscard]] static BrainProviderAvailability cliNotInstalled(QString tool)
    {
        return {Kind::cliNotInstalled, std::move(tool)};
    }
    [[nodiscard]] static BrainProviderAvailability cliNotSignedIn(QString tool)
    {
        return {Kind::cliNotSignedIn, std::move(tool)};
    }
    [[nodiscard]] static BrainProviderAvailability ready() { return {Kind::ready, {}}; }
    [[nodiscard]] static BrainProviderAvailability missingKey() { return {Kind::missingKey, {}}; }
    [[nodiscard]] static BrainProviderAvailability local() { return {Kind::local, {}}; }

    friend bool operator==(const BrainProviderAvailability &, const BrainProviderAvailability &) = default;
};

// One entry of the fixed assistant catalogue: a provider token with the name, line, symbol and
// badges every surface shows, and the command-line tool it needs, if any. Everything here is a
// pure function of the catalogue; only the texts are translated.
class BrainProviderOption
{
public:
    enum class Privacy { local, cloud };
    enum class Cost { none, subscription, byoKey };

    // For options outside the catalogue (a bring-your-own-key provider in a test, for one).
    BrainProviderOption(QString id, const char *title, const char *subtitle, QString systemImage,
                        Privacy privacy, Cost cost, QString requiredCLI);

    [[nodiscard]] QString id() const { return m_id; }
    // Translated.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    // The symbol shown beside the title, by its name in the icon set.
    [[nodiscard]] QString systemImage() const { return m_systemImage; }
    [[nodiscard]] Privacy privacy() const { return m_privacy; }
    [[nodiscard]] Cost cost() const { return m_cost; }
    // The tool the provider runs ("claude", "codex", "gemini"), empty for the local endpoint.
    [[nodiscard]] QString requiredCLI() const { return m_requiredCLI; }

    // "Cloud" or "Private".
    [[nodiscard]] QString privacyBadge() const;
    // "no key", "Subscription" or "Key".
    [[nodiscard]] QString costBadge() const;
    // The verdict under the picker row, from the environment checks (the first check named after
    // the tool decides) and whether an OpenRouter key is stored. Never cliNotSignedIn: the
    // environment checks cannot tell.
    [[nodiscard]] BrainProviderAvailability
    availability(const QList<execution::PreflightCheck> &preflightChecks, bool hasOpenRouterKey) const;

    // "local", "claude", "codex", "gemini", in this order.
    [[nodiscard]] static const QList<BrainProviderOption> &all();
    // The ids of all(), in catalogue order: what callers pass as the available providers.
    [[nodiscard]] static const QStringList &catalogueIds();
    [[nodiscard]] static const QSet<QString> &offeredProviders();
    [[nodiscard]] static std::optional<BrainProviderOption> find(const QString &id);
    // The entry of `id` (compared case-sensitively), else the first entry.
    [[nodiscard]] static BrainProviderOption option(const QString &id);
    // Providers with a command-line tool first, then the others, each group in the given order.
    [[nodiscard]] static QList<BrainProviderOption> displayOrder(const QList<BrainProviderOption> &options);
    // The section for a provider id, or `fallback` when the id is not available or not known.
    [[nodiscard]] static BrainSectionKind sectionKind(const QString &provider, const QStringList &available,
                                                      BrainSectionKind fallback);

    friend bool operator==(const BrainProviderOption &a, const BrainProviderOption &b);

private:
    QString m_id;
    const char *m_title;
    const char *m_subtitle;
    QString m_systemImage;
    Privacy m_privacy;
    Cost m_cost;
    QString m_requiredCLI;
};

[[nodiscard]] size_t qHash(const BrainProviderOption &option, size_t seed = 0);

} // namespace lumvarde::assistant
