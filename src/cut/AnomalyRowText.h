#pragma once

#include "cut/AnomalyRowModel.h"

#include "cut/RowBadge.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace lumvarde::cut {

// The texts of one anomaly row: the class badge, the metadata items, the spoken label and the
// keep switch's words. Stateless; callable from any thread.
class AnomalyRowText
{
    Q_DECLARE_TR_FUNCTIONS(AnomalyRowText)

public:
    using Badge = RowBadge;

    [[nodiscard]] static Badge badgeStyle(const QString &anomalyClass);
    // "Confidence 0.87"; none without a confidence.
    [[nodiscard]] static std::optional<QString> confidenceLabel(const std::optional<double> &confidence);
    // "2.3s", with a point in every language.
    [[nodiscard]] static QString durationText(double seconds);
    [[nodiscard]] static QString accessibilityLabel(const AnomalyRowModel::AnomalyRow &row);
    // Everything a row view binds to, by name; optional items are absent when not shown.
    [[nodiscard]] static QVariantMap row(const AnomalyRowModel::AnomalyRow &row);
};

} // namespace lumvarde::cut
