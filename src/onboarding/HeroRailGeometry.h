#pragma once

#include <QObject>

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <algorithm>

namespace lumvarde::onboarding {

// The measures of the gate's brand rail. Every measure of the cut-point glyph is a fixed share of
// its height, so it scales as a whole; the film seam fits as many ticks as whole 26-point steps
// fit its height.
struct CutPointGlyphGeometry
{
    qreal height = 0;

    [[nodiscard]] qreal width() const { return 0.84 * height; }
    [[nodiscard]] qreal cornerRadius() const { return 0.2 * height; }
    // Never thinner than 2 points, so small glyphs keep a visible frame.
    [[nodiscard]] qreal lineWidth() const { return std::max(2.0, 0.045 * height); }
    [[nodiscard]] qreal perforation() const { return 0.075 * height; }
    [[nodiscard]] qreal perforationRadius() const { return 0.3 * perforation(); }
    [[nodiscard]] qreal perforationSpacing() const { return 0.75 * perforation(); }
    [[nodiscard]] qreal insetX() const { return 0.1 * height; }
    [[nodiscard]] qreal insetY() const { return 0.18 * height; }
    [[nodiscard]] qreal dot() const { return 0.13 * height; }
};

struct FilmSeamGeometry
{
    static constexpr qreal pitch = 26;
    static constexpr qreal width = 6;
    [[nodiscard]] static int tickCount(qreal height);
};

// The same measures for the views.
class HeroRailGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // width, cornerRadius, lineWidth, perforation, perforationRadius, perforationSpacing, insetX,
    // insetY, dot.
    Q_INVOKABLE static QVariantMap glyph(qreal height);
    Q_INVOKABLE static int seamTicks(qreal height) { return FilmSeamGeometry::tickCount(height); }
};

} // namespace lumvarde::onboarding
