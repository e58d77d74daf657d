#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace lumvarde::enums {

// How freely the application and the engine may decide for the user: the setting, and what the
// project notes record. The stored and recorded texts are in `autonomyRows`; the settings tab
// words them.
class Autonomy
{
    Q_GADGET

public:
    // "auto" is a keyword of C++, so that case is `automatic`.
    enum class Level { conservative, standard, aggressive, automatic };
    Q_ENUM(Level)
};

// The cases in QML, as `Autonomy.<Case>` of Lumvarde.Enums. (A gadget's own QML name must begin
// with a lowercase letter, so the cases go through a namespace of that name.)
namespace AutonomyForeign {
Q_NAMESPACE
QML_NAMED_ELEMENT(Autonomy)
QML_FOREIGN_NAMESPACE(lumvarde::enums::Autonomy)
} // namespace AutonomyForeign

inline constexpr std::pair<Autonomy::Level, std::string_view> autonomyRows[] = {
    {Autonomy::Level::conservative, "conservative"},
    {Autonomy::Level::standard, "standard"},
    {Autonomy::Level::aggressive, "aggressive"},
    {Autonomy::Level::automatic, "auto"},
};

// The ids as support/TextTable.h reads them (rawValue, fromRawValue, allCases).
[[maybe_unused]] constexpr auto lumvardeTextTable(Autonomy::Level)
{
    return std::to_array(autonomyRows);
}

} // namespace lumvarde::enums
