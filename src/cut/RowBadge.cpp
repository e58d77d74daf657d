/*
 * Chooses a row's badge by class name and formats the badge and time range for display.
 */
#include "cut/RowBadge.h"

#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

RowBadge RowBadge::of(const QString &klass, std::initializer_list<std::pair<QString, RowBadge>> known)
{
    // Entries are tried in order, so the first of two with the same name wins.
    for (const auto &[name, badge] : known) {
        if (name == klass)
            return badge;
    }
    return {klass, u"secondary"_s};
}

void RowBadge::addTo(QVariantMap &row) const
{
    row.insert(u"badgeTitle"_s, title);
    row.insert(u"badgeColour"_s, colour);
}

QString RowBadge::timeRange(double startS, double endS)
{
    return support::formatTimecode(startS) + u" – "_s + support::formatTimecode(endS);
}

} // namespace lumvarde::cut
