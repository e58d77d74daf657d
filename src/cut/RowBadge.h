#pragma once

#include <QString>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

namespace lumvarde::cut {

// The class badge of a pause or anomaly row.
struct RowBadge
{
    QString title;
    QString colour; // the brand colour token's name

    // The badge `known` gives for `klass`; a class it does not know shows its own name in the
    // secondary colour.
    [[nodiscard]] static RowBadge of(const QString &klass,
                                     std::initializer_list<std::pair<QString, RowBadge>> known);
    // Adds "badgeTitle" and "badgeColour" to a row view's values.
    void addTo(QVariantMap &row) const;
    // "0:05 – 0:08": where a row's span lies in the source.
    [[nodiscard]] static QString timeRange(double startS, double endS);
};

} // namespace lumvarde::cut
