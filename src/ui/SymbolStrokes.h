#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace lumvarde::ui {

// A symbol drawn from path data on a 24 × 24 grid, scaled to the item: the stroked outline, a
// shape filled and stroked in the same colour, and a mark stroked in white over that fill; each
// may be empty. Drawn by the painter with smooth edges into a picture of the item's own size, so a
// symbol costs the window one small texture rather than a pass of its own.
class SymbolStrokes : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString strokePath READ strokePath WRITE setStrokePath NOTIFY drawingChanged)
    Q_PROPERTY(QString fillPath READ fillPath WRITE setFillPath NOTIFY drawingChanged)
    Q_PROPERTY(QString markPath READ markPath WRITE setMarkPath NOTIFY drawingChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY drawingChanged)
    // In grid units: 24 across the whole symbol.
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY drawingChanged)

public:
    explicit SymbolStrokes(QQuickItem *parent = nullptr);

    [[nodiscard]] QString strokePath() const { return m_strokePath; }
    void setStrokePath(const QString &path);
    [[nodiscard]] QString fillPath() const { return m_fillPath; }
    void setFillPath(const QString &path);
    [[nodiscard]] QString markPath() const { return m_markPath; }
    void setMarkPath(const QString &path);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);

    // The drawing as an SVG document on the 24 × 24 grid; empty when there is nothing to draw.
    [[nodiscard]] QByteArray document() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void drawingChanged();

private:
    template <typename T> void assign(T &field, const T &value);

    QString m_strokePath;
    QString m_fillPath;
    QString m_markPath;
    QColor m_color = Qt::black;
    qreal m_lineWidth = 2;
};

} // namespace lumvarde::ui
