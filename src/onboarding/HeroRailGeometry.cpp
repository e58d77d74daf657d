/*
 * Counts the ticks that fit a film seam and packs the glyph's measures into a map for QML.
 */
#include "onboarding/HeroRailGeometry.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::onboarding {

int FilmSeamGeometry::tickCount(qreal height)
{
    // The negated comparison also catches NaN, which would pass a `height <= 0` test.
    if (!(height > 0))
        return 0;
    // A height of 100 gives 100 / 26 = 3.85, so 3 ticks.
    return int(std::floor(height / pitch));
}

QVariantMap HeroRailGeometry::glyph(qreal height)
{
    const CutPointGlyphGeometry g{height};
    return {{u"width"_s, g.width()},
            {u"cornerRadius"_s, g.cornerRadius()},
            {u"lineWidth"_s, g.lineWidth()},
            {u"perforation"_s, g.perforation()},
            {u"perforationRadius"_s, g.perforationRadius()},
            {u"perforationSpacing"_s, g.perforationSpacing()},
            {u"insetX"_s, g.insetX()},
            {u"insetY"_s, g.insetY()},
            {u"dot"_s, g.dot()}};
}

} // namespace lumvarde::onboarding

#include "moc_HeroRailGeometry.cpp"
