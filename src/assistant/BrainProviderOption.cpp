/*
 * Holds the fixed catalogue of assistant back ends that a user can choose from, and answers
 * questions about an entry: its translated texts and badges, whether it can be used now, and which
 * settings section belongs to it. The list in all() is the single source: the id list, the id set
 * and the lookups are derived from it. Options keep their title and subtitle as untranslated
 * source text and translate on each call, so a newly installed translation shows up the next time
 * the text is asked for.
 */
#include "assistant/BrainProviderOption.h"

#include "execution/PreflightCheck.h"

#include <QCoreApplication>
#include <QHashFunctions>

#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// Pairs a source text with its translator comment. Qt uses that comment as part of the lookup key,
// so the same one has to be passed at run time as was extracted for the translation files.
struct CatalogueText
{
    const char *source;
    const char *comment;
};

// The translator comments of the catalogue's texts, looked up by source text.
const CatalogueText kCatalogueTexts[] = {
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Local · Gemma 4", ""),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Runs 100 % on your computer · no API key", ""),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Claude Code", "Assistant provider title: Claude Code CLI"),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Claude subscription with Claude Code access · no API key",
                       "Assistant provider subtitle: Claude Code"),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Codex · GPT Astra",
                       "Assistant provider title: Codex CLI with its default model GPT Astra"),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Your own ChatGPT or Codex access · no API key",
                       "Assistant provider subtitle: Codex CLI login"),
    QT_TRANSLATE_NOOP3(
        "BrainProviderOption", "Gemini CLI · Google",
        "#460 Assistant provider title: Gemini CLI by Google; also names the destination in the "
        "consent dialog"),
    QT_TRANSLATE_NOOP3("BrainProviderOption", "Your own Google account with Gemini CLI · no API key",
                       "#460 Assistant provider subtitle: Gemini CLI sign-in"),
};

// Finds the comment by comparing the characters, not the pointers, since the literals in the table
// and in all() may have different addresses. An empty comment is passed as null, meaning no
// disambiguation. A text that is not in the table is still looked up, but without a comment, so a
// reworded title has to be changed in both places.
QString translated(const char *source)
{
    for (const auto &[sourceText, comment] : kCatalogueTexts) {
        if (std::strcmp(sourceText, source) == 0)
            return QCoreApplication::translate("BrainProviderOption", source, *comment ? comment : nullptr);
    }
    return QCoreApplication::translate("BrainProviderOption", source);
}

} // namespace

BrainProviderOption::BrainProviderOption(QString id, const char *title, const char *subtitle,
                                         QString systemImage, Privacy privacy, Cost cost, QString requiredCLI)
    : m_id(std::move(id)), m_title(title), m_subtitle(subtitle), m_systemImage(std::move(systemImage)),
      m_privacy(privacy), m_cost(cost), m_requiredCLI(std::move(requiredCLI))
{
}

QString BrainProviderOption::title() const
{
    return translated(m_title);
}

QString BrainProviderOption::subtitle() const
{
    return translated(m_subtitle);
}

QString BrainProviderOption::privacyBadge() const
{
    return m_privacy == Privacy::cloud
               ? QCoreApplication::translate("BrainProviderOption", "Cloud", "Privacy badge")
               : QCoreApplication::translate("BrainProviderOption", "Private", "Privacy badge");
}

QString BrainProviderOption::costBadge() const
{
    switch (m_cost) {
    case Cost::none:
        return QCoreApplication::translate("BrainProviderOption", "no key", "Cost badge");
    case Cost::subscription:
        return QCoreApplication::translate("BrainProviderOption", "Subscription", "Cost badge");
    // Leaves the switch for the shared return below, which also gives the function a result for a
    // value outside the enum.
    case Cost::byoKey:
        break;
    }
    return QCoreApplication::translate("BrainProviderOption", "Key", "Cost badge");
}

// Without a required tool the answer comes from cost and privacy alone, and the preflight checks
// are ignored: a byoKey option depends on the key, a local one reports local(), another cloud one
// ready(). With a required tool only the checks count. For "codex", a check named "codex" with ok
// true gives ready(); with ok false it gives cliNotInstalled("codex").
BrainProviderAvailability
BrainProviderOption::availability(const QList<execution::PreflightCheck> &preflightChecks,
                                  bool hasOpenRouterKey) const
{
    if (m_requiredCLI.isEmpty()) {
        if (m_cost == Cost::byoKey)
            return hasOpenRouterKey ? BrainProviderAvailability::ready()
                                    : BrainProviderAvailability::missingKey();
        return m_privacy == Privacy::local ? BrainProviderAvailability::local()
                                           : BrainProviderAvailability::ready();
    }
    for (const execution::PreflightCheck &check : preflightChecks) {
        if (check.name == m_requiredCLI)
            return check.ok ? BrainProviderAvailability::ready()
                            : BrainProviderAvailability::cliNotInstalled(m_requiredCLI);
    }
    // No check by that name, as with an empty list before the checks have run, counts the same as
    // a failed one.
    return BrainProviderAvailability::cliNotInstalled(m_requiredCLI);
}

// The order carries meaning: option() falls back to the first entry, and displayOrder() keeps the
// relative order within its two groups. The list is built once, on the first call, and shared by
// reference afterwards.
const QList<BrainProviderOption> &BrainProviderOption::all()
{
    static const QList<BrainProviderOption> options{
        {u"local"_s,
         "Local · Gemma 4",
         "Runs 100 % on your computer · no API key",
         u"lock.shield.fill"_s,
         Privacy::local,
         Cost::none,
         {}},
        {u"claude"_s, "Claude Code", "Claude subscription with Claude Code access · no API key", u"sparkle"_s,
         Privacy::cloud, Cost::subscription, u"claude"_s},
        {u"codex"_s, "Codex · GPT Astra", "Your own ChatGPT or Codex access · no API key",
         u"chevron.left.forwardslash.chevron.right"_s, Privacy::cloud, Cost::subscription, u"codex"_s},
        {u"gemini"_s, "Gemini CLI · Google", "Your own Google account with Gemini CLI · no API key",
         u"sparkles"_s, Privacy::cloud, Cost::subscription, u"gemini"_s},
    };
    return options;
}

const QStringList &BrainProviderOption::catalogueIds()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const auto &option : all())
            list.append(option.id());
        return list;
    }();
    return ids;
}

const QSet<QString> &BrainProviderOption::offeredProviders()
{
    // Both iterators have to come from the same list. That holds because catalogueIds() returns a
    // reference to one static list rather than a fresh copy per call.
    static const QSet<QString> ids(catalogueIds().cbegin(), catalogueIds().cend());
    return ids;
}

// The match is exact and case-sensitive, so "Codex" finds nothing. The caller gets its own copy of
// the entry.
std::optional<BrainProviderOption> BrainProviderOption::find(const QString &id)
{
    for (const auto &option : all()) {
        if (option.id() == id)
            return option;
    }
    return std::nullopt;
}

// An unknown or empty id yields the first catalogue entry, "local", so the caller always has an
// option to show. This relies on the catalogue never being empty; use find() where an unknown id
// has to be noticed.
BrainProviderOption BrainProviderOption::option(const QString &id)
{
    return find(id).value_or(all().front());
}

// Puts options that need a command-line tool first and the others last. Two passes keep the given
// order inside each group: local, claude, codex, gemini becomes claude, codex, gemini, local.
QList<BrainProviderOption> BrainProviderOption::displayOrder(const QList<BrainProviderOption> &options)
{
    QList<BrainProviderOption> ordered;
    ordered.reserve(options.size());
    for (const auto &option : options) {
        if (!option.requiredCLI().isEmpty())
            ordered.append(option);
    }
    for (const auto &option : options) {
        if (option.requiredCLI().isEmpty())
            ordered.append(option);
    }
    return ordered;
}

// Availability is tested before the name, so "codex" gives the fallback when the list lacks it. An
// id that is listed but has no section of its own gives the fallback too. "openrouter" is
// recognised here although all() has no such entry, so the result depends on the caller's list.
BrainSectionKind BrainProviderOption::sectionKind(const QString &provider, const QStringList &available,
                                                  BrainSectionKind fallback)
{
    if (!available.contains(provider))
        return fallback;
    if (provider == u"codex"_s)
        return BrainSectionKind::Codex;
    if (provider == u"claude"_s)
        return BrainSectionKind::Claude;
    if (provider == u"gemini"_s)
        return BrainSectionKind::Gemini;
    if (provider == u"openrouter"_s)
        return BrainSectionKind::OpenRouter;
    if (provider == u"local"_s)
        return BrainSectionKind::Local;
    return fallback;
}

// Compares the untranslated source texts by content, so the result does not depend on the current
// language or on where a literal is stored.
bool operator==(const BrainProviderOption &a, const BrainProviderOption &b)
{
    return a.m_id == b.m_id && std::strcmp(a.m_title, b.m_title) == 0 &&
           std::strcmp(a.m_subtitle, b.m_subtitle) == 0 && a.m_systemImage == b.m_systemImage &&
           a.m_privacy == b.m_privacy && a.m_cost == b.m_cost && a.m_requiredCLI == b.m_requiredCLI;
}

size_t qHash(const BrainProviderOption &option, size_t seed)
{
    return qHashMulti(seed, option.id(), option.title(), option.subtitle(), option.systemImage(),
                      int(option.privacy()), int(option.cost()), option.requiredCLI());
}

} // namespace lumvarde::assistant

#include "moc_BrainProviderOption.cpp"
