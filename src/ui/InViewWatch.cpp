/*
 * Tracks whether any part of a target item can be seen in its window, and signals when that
 * changes. follow() connects to the target, its ancestors and the window; their geometry signals
 * lead straight to update(), which measures again through isInView(). A new parent or window makes
 * the connected chain stale, so those signals go through followLater() to rebuild it. Nothing is
 * connected or measured before the component is complete.
 */
#include "InViewWatch.h"

#include <QQuickWindow>

namespace lumvarde::ui {

void InViewWatch::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    m_target = target;
    follow();
    Q_EMIT targetChanged();
}

void InViewWatch::componentComplete()
{
    m_complete = true;
    follow();
}

void InViewWatch::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    follow();
    Q_EMIT activeChanged();
}

bool InViewWatch::isInView(const QQuickItem *item)
{
    if (!item || !item->window())
        return false;
    // The visible part is kept in scene coordinates and cut down by each clipping ancestor. An
    // item 100 high at y 380 inside a Flickable covering 0 to 400 keeps 20 and counts as in view.
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *at = item->parentItem(); at && !shown.isEmpty(); at = at->parentItem()) {
        // A Flickable moves its content under its own bounds, and clips it there or leaves it to
        // an ancestor that does; either way nothing past its bounds is meant to be read.
        if (at->clip() || at->inherits("QQuickFlickable"))
            shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    }
    const QQuickWindow *window = item->window();
    shown &= QRectF(0, 0, window->width(), window->height());
    // Intersecting edges alone leave a line without area: nothing of the item shows.
    return shown.width() > 0 && shown.height() > 0;
}

void InViewWatch::followLater()
{
    // Several parent or window signals in one turn fold into a single rebuild.
    if (m_followPending)
        return;
    m_followPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so that a change signalled during it can queue another.
            m_followPending = false;
            follow();
        },
        Qt::QueuedConnection);
}

void InViewWatch::follow()
{
    // The old chain may hold items that are no longer ancestors, and keeping its connections would
    // double those made below.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (!m_complete)
        return;
    if (m_target && m_active) {
        const auto changed = [this] { update(); };
        const auto moved = [this] { followLater(); };
        m_connections << connect(m_target, &QQuickItem::windowChanged, this, moved);
        // Starts at the target itself and takes in every ancestor, because moving or resizing one
        // can shift or clip the target. Scrolling is noticed this way too, as a Flickable moves
        // its content item.
        for (QQuickItem *at = m_target; at; at = at->parentItem()) {
            m_connections << connect(at, &QQuickItem::parentChanged, this, moved)
                          << connect(at, &QQuickItem::xChanged, this, changed)
                          << connect(at, &QQuickItem::yChanged, this, changed)
                          << connect(at, &QQuickItem::widthChanged, this, changed)
                          << connect(at, &QQuickItem::heightChanged, this, changed)
                          << connect(at, &QQuickItem::clipChanged, this, changed);
        }
        if (QQuickWindow *window = m_target->window()) {
            m_connections << connect(window, &QWindow::widthChanged, this, changed)
                          << connect(window, &QWindow::heightChanged, this, changed);
        }
    }
    // Also runs without a target or while inactive, so that the result drops back to false.
    update();
}

void InViewWatch::update()
{
    const bool inView = m_active && isInView(m_target);
    if (inView == m_inView)
        return;
    m_inView = inView;
    Q_EMIT inViewChanged();
}

} // namespace lumvarde::ui

#include "moc_InViewWatch.cpp"
