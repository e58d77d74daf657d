#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::autocut {

namespace banner {
Q_NAMESPACE
QML_NAMED_ELEMENT(BannerTint)

// The colour of a banner's symbol: the accent for success, red for a failure, grey for a cancel.
enum class Tint { Accent, Destructive, Secondary };
Q_ENUM_NS(Tint)
} // namespace banner

// The card that states how a finished run ended.
struct StatusBanner
{
    using Tint = banner::Tint;
    QString systemImage;
    Tint tint = Tint::Accent;
    QString title;
    QString detail;
    bool mono = false;
    std::optional<QString> code;
    friend bool operator==(const StatusBanner &, const StatusBanner &) = default;
};

} // namespace lumvarde::autocut
