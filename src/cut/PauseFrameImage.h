#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// One decoded frame, scaled to fill its box with its aspect kept and cut off where it overflows.
class PauseFrameImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit PauseFrameImage(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}

    [[nodiscard]] const QImage &image() const { return m_image; }
    void setImage(const QImage &image);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QImage m_image;
};

} // namespace lumvarde::cut
