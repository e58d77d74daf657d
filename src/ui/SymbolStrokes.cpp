/*
 * Builds a small SVG document from up to three path strings and lets QSvgRenderer paint it over
 * the item. The setters go through assign(), whose single signal both notifies QML and schedules a
 * repaint. paint() then builds the document afresh from the current fields, so no drawing is
 * cached that could go stale.
 */
#include "ui/SymbolStrokes.h"

#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

namespace {

// SVG names no colour with its opacity in one value: the colour and its opacity apart.
QString svgPaint(const QString &what, const QColor &color)
{
    // Opaque red for "stroke" gives stroke="#ff0000" stroke-opacity="1".
    return u"%1=\"%2\" %1-opacity=\"%3\""_s.arg(what, color.name(QColor::HexRgb),
                                                QString::number(color.alphaF()));
}

} // namespace

SymbolStrokes::SymbolStrokes(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &SymbolStrokes::drawingChanged, this, [this] { update(); });
}

template <typename T> void SymbolStrokes::assign(T &field, const T &value)
{
    // An equal value neither signals nor repaints, so bindings that write the same value again
    // cost no drawing.
    if (field == value)
        return;
    field = value;
    Q_EMIT drawingChanged();
}

void SymbolStrokes::setStrokePath(const QString &path)
{
    assign(m_strokePath, path);
}
void SymbolStrokes::setFillPath(const QString &path)
{
    assign(m_fillPath, path);
}
void SymbolStrokes::setMarkPath(const QString &path)
{
    assign(m_markPath, path);
}
void SymbolStrokes::setColor(const QColor &color)
{
    assign(m_color, color);
}
void SymbolStrokes::setLineWidth(qreal width)
{
    assign(m_lineWidth, width);
}

QByteArray SymbolStrokes::document() const
{
    if (m_strokePath.isEmpty() && m_fillPath.isEmpty() && m_markPath.isEmpty())
        return {};
    const QString width = QString::number(m_lineWidth);
    QString svg =
        u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"_s;
    const auto path = [&](const QString &data, const QString &fill, const QString &stroke,
                          const QString &cap) {
        if (!data.isEmpty()) {
            // Escaping keeps a quote or "<" in the data from ending the attribute. The values go
            // in with one arg() call, so a "%1" inside them is not replaced in turn.
            svg +=
                u"<path d=\"%1\" %2 %3 stroke-width=\"%4\" stroke-linecap=\"%5\" stroke-linejoin=\"round\"/>"_s
                    .arg(data.toHtmlEscaped(), fill, stroke, width, cap);
        }
    };
    // Later paths are painted over earlier ones, so the white mark has to come last to show on the
    // fill.
    path(m_strokePath, u"fill=\"none\""_s, svgPaint(u"stroke"_s, m_color), u"round"_s);
    // The stroke runs along the edge of the fill and widens it by half the line width: 1 grid unit
    // on each side at width 2.
    path(m_fillPath, svgPaint(u"fill"_s, m_color), svgPaint(u"stroke"_s, m_color), u"butt"_s);
    path(m_markPath, u"fill=\"none\""_s, svgPaint(u"stroke"_s, Qt::white), u"round"_s);
    svg += u"</svg>"_s;
    return svg.toUtf8();
}

void SymbolStrokes::paint(QPainter *painter)
{
    const QByteArray drawing = document();
    if (drawing.isEmpty())
        return;
    QSvgRenderer renderer(drawing);
    // Path data comes from outside the class; when the document cannot be loaded, the item stays
    // empty.
    if (!renderer.isValid())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The grid is stretched to the item's rectangle: at 48 × 48 a line width of 2 is drawn 4 wide,
    // and an item that is not square distorts the symbol.
    renderer.render(painter, QRectF(0, 0, width(), height()));
}

} // namespace lumvarde::ui

#include "moc_SymbolStrokes.cpp"
