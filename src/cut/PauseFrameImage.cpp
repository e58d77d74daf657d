/*
 * Draws an image centred over the whole item in its own proportions, cropping what overhangs, and
 * repaints when a different image is set.
 */
#include "cut/PauseFrameImage.h"

#include <QPainter>

namespace lumvarde::cut {

void PauseFrameImage::setImage(const QImage &image)
{
    if (m_image == image)
        return;
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void PauseFrameImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF box = size();
    // A 1600 by 900 image in a 100 by 100 box becomes about 178 by 100 and starts at x -39.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(QRectF(QPointF(0, 0), box));
    painter->drawImage(target, m_image);
}

} // namespace lumvarde::cut

#include "moc_PauseFrameImage.cpp"
