/*
 * Turns a readiness verdict into the badge and button texts shown to the user. Both label methods
 * look up the row of the stored kind in one constant table and translate its strings at the moment
 * of the call, so the result follows the translators installed then.
 */
#include "assistant/BrainReadiness.h"

#include "assistant/BrainCLISetup.h"

#include <QCoreApplication>

#include <iterator>

namespace lumvarde::assistant {

namespace {

struct Text
{
    // Null in a row without a button, which is how actionLabel() knows to return nothing.
    const char *source;
    const char *comment;
};

// What each state shows: its badge, and the button that fixes it (none for ready and unknown),
// whose label is followed by the tool's name where the state names one.
struct KindTexts
{
    BrainReadiness::Kind kind;
    Text badge;
    Text action;
    bool actionNamesTool;
};

using Kind = BrainReadiness::Kind;

// QT_TRANSLATE_NOOP3 marks a string for extraction and expands to a braced source and comment
// pair, which fills one Text. The context must stay the one that translated() passes, or the
// lookup falls back to the source text.
constexpr KindTexts kTexts[] = {
    {Kind::needsLogin,
     QT_TRANSLATE_NOOP3("BrainReadiness", "Not signed in", "Readiness badge: not signed in"),
     QT_TRANSLATE_NOOP3("BrainReadiness", "Sign in to ", "Readiness action: sign in to the CLI"), true},
    {Kind::needsInstall,
     QT_TRANSLATE_NOOP3("BrainReadiness", "Not installed", "Readiness badge: not installed"),
     QT_TRANSLATE_NOOP3("BrainReadiness", "Install ", "Readiness action: install the CLI"), true},
    {Kind::ready, QT_TRANSLATE_NOOP3("BrainReadiness", "Ready", "Readiness badge: ready"), {}, false},
    {Kind::needsKey, QT_TRANSLATE_NOOP3("BrainReadiness", "No API key", "Readiness badge: no API key"),
     QT_TRANSLATE_NOOP3("BrainReadiness", "Add API key", "Readiness action: add API key"), false},
    {Kind::unreachable,
     QT_TRANSLATE_NOOP3("BrainReadiness", "Not reachable", "Readiness badge: endpoint unreachable"),
     QT_TRANSLATE_NOOP3("BrainReadiness", "Check endpoint", "Readiness action: check endpoint"), false},
    {Kind::unknown, QT_TRANSLATE_NOOP3("BrainReadiness", "Unknown", "Readiness badge: unknown"), {}, false},
};
static_assert(std::size(kTexts) == std::size_t(Kind::unknown) + 1, "one row for every kind");
// textsOf() returns the last row for a kind it does not find, so this order is part of its result.
static_assert(kTexts[std::size(kTexts) - 1].kind == Kind::unknown, "the unknown row stands last");

// The row of `kind`; the unknown one for a value outside the table.
const KindTexts &textsOf(Kind kind)
{
    for (const KindTexts &row : kTexts) {
        if (row.kind == kind)
            return row;
    }
    return kTexts[std::size(kTexts) - 1];
}

QString translated(const Text &text)
{
    return QCoreApplication::translate("BrainReadiness", text.source, text.comment);
}

} // namespace

QString BrainReadiness::badgeLabel() const
{
    return translated(textsOf(m_kind).badge);
}

std::optional<QString> BrainReadiness::actionLabel() const
{
    const KindTexts &row = textsOf(m_kind);
    if (!row.action.source)
        return std::nullopt;
    // The source texts that take a tool name end in a space, as in "Install ", and a translation
    // has to keep it or the two words run together.
    return row.actionNamesTool ? translated(row.action) + BrainCLIs::displayName(m_tool)
                               : translated(row.action);
}

} // namespace lumvarde::assistant
