#pragma once

#include "enums/TableRows.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace lumvarde::enums {

// How hard the cut decision cuts: the presets, and the user's own minimum silence and breathing
// room. Every level is one row of `cutLevelRows` below, and every user reads it from there: the
// cut level chooser offers every row in its order, the automatic cut and the Copilot the rows
// that are not chooser-only; the preference, the cut's audit, the Copilot's proposals and the
// engine name a level by its id; the cut decision's command line carries the preset's arguments.
// A new level is a case here, its row in the table, and its preset in the engine's cut decision.
class CutLevel
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(CutLevel)

public:
    enum class Level { Gentle, Standard, Aggressive, Custom };
    Q_ENUM(Level)

    // A text shown to the user, translated in the context "CutLevel".
    struct Text
    {
        const char *source;
        const char *comment;
    };

    struct Row
    {
        Level level;
        // As the settings, the cut's audit, the engine and the Copilot's proposals write it.
        std::string_view id;
        Text label;
        Text blurb;
        // The level's part of the cut decision's command line, split at spaces. The chooser-only
        // level adds the user's seconds to it.
        std::string_view arguments;
        // Offered by the cut level chooser only: the automatic cut and the Copilot never set it.
        bool chooserOnly = false;
        // The policies an older cut records, split at spaces, that stand for the level when the
        // cut's audit names none.
        std::string_view policies;
        // A re-run at this level names the content profile the cut records ("auto" when it
        // records none); otherwise it names none and the engine keeps the cut's own.
        bool rerunNamesProfile = true;
    };

    // The level a new user starts with, and that the chooser recommends.
    static constexpr Level recommended = Level::Gentle;
    // The level of a cut that records neither a known level nor a policy that implies one.
    static constexpr Level fallback = Level::Standard;

    [[nodiscard]] static const Row &row(Level level);
    // Every level, in the table's order.
    [[nodiscard]] static QList<Level> all();
    // The levels that are not chooser-only: what the automatic cut and the Copilot offer.
    [[nodiscard]] static QList<Level> presets();

    [[nodiscard]] static QString id(Level level);
    // Exact, case-sensitive; any other text is no level.
    [[nodiscard]] static std::optional<Level> fromId(QStringView id);
    // The level an older cut's recorded policy stands for; `fallback` for any other policy.
    [[nodiscard]] static Level fromPolicy(QStringView policy);

    [[nodiscard]] static QString label(Level level);
    [[nodiscard]] static QString blurb(Level level);
    // The level's arguments for the cut decision (without the chooser-only level's seconds).
    [[nodiscard]] static QStringList presetArguments(Level level);
};

// The cases in QML, as `CutLevel.<Case>` of Lumvarde.Enums. (A gadget's own QML name must begin
// with a lowercase letter, so the cases go through a namespace of that name.)
namespace CutLevelForeign {
Q_NAMESPACE
QML_NAMED_ELEMENT(CutLevel)
QML_FOREIGN_NAMESPACE(lumvarde::enums::CutLevel)
} // namespace CutLevelForeign

// The table of the cut levels, one row per case of CutLevel::Level, in the cases' order.
inline constexpr CutLevel::Row cutLevelRows[] = {
    {CutLevel::Level::Gentle, "gentle", QT_TRANSLATE_NOOP3("CutLevel", "Gentle", "cut-level option"),
     QT_TRANSLATE_NOOP3("CutLevel", "Calm cut for monologues, with long pauses preserved.",
                        "cut-level description"),
     "--policy standard --min-silence 1.3 --breathing-room 0.45", false, "conservative gentle", true},
    {CutLevel::Level::Standard, "standard", QT_TRANSLATE_NOOP3("CutLevel", "Standard", "cut-level option"),
     QT_TRANSLATE_NOOP3("CutLevel", "Balanced cut with breathing pauses.", "cut-level description"),
     "--policy standard --min-silence 1.2 --breathing-room 0.4", false, "standard auto", true},
    {CutLevel::Level::Aggressive, "aggressive",
     QT_TRANSLATE_NOOP3("CutLevel", "Aggressive", "cut-level option"),
     QT_TRANSLATE_NOOP3("CutLevel", "Tightens hard: removes more silence and pauses.",
                        "cut-level description"),
     "--policy aggressive", false, "aggressive", false},
    {CutLevel::Level::Custom,
     "custom",
     QT_TRANSLATE_NOOP3("CutLevel", "Custom", "cut-level option in the segmented control"),
     QT_TRANSLATE_NOOP3("CutLevel", "Custom values for minimum silence and breathing pause.",
                        "cut-level description"),
     "--policy standard",
     true,
     {},
     true},
};

static_assert(rowsFollowCases(cutLevelRows, &CutLevel::Row::level),
              "a row for every cut level, in the order of the cases");
static_assert(!cutLevelRows[std::size_t(CutLevel::recommended)].chooserOnly &&
                  !cutLevelRows[std::size_t(CutLevel::fallback)].chooserOnly,
              "the automatic cut starts with and falls back to a level it can send");

// The ids as support/TextTable.h reads them (rawValue, fromRawValue, allCases).
[[maybe_unused]] constexpr auto lumvardeTextTable(CutLevel::Level)
{
    return idsOf(cutLevelRows, &CutLevel::Row::level);
}

} // namespace lumvarde::enums
