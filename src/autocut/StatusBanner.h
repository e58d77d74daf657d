#pragma once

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

} // namespace lumvarde::autocut
