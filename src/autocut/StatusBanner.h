#pragma once

#include "support/TextTable.h"

#include <QString>

#include <optional>

namespace lumvarde::autocut {

// The card that states how a finished run ended.
struct StatusBanner
{
    enum class Tint { accent, destructive, secondary };
    QString systemImage;
    Tint tint = Tint::accent;
    QString title;
    QString detail;
    bool mono = false;
    std::optional<QString> code;
    friend bool operator==(const StatusBanner &, const StatusBanner &) = default;
};

LUMVARDE_TEXT_TABLE(StatusBanner::Tint, {StatusBanner::Tint::accent, "accent"},
                    {StatusBanner::Tint::destructive, "destructive"},
                    {StatusBanner::Tint::secondary, "secondary"})

} // namespace lumvarde::autocut
