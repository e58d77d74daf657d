/*
 * Brings windows that have ended up off the visible screens back within the user's reach. The
 * decision is plain geometry on a frame and a list of screen areas; clampIfOffscreen() applies it
 * to a live window and sets a geometry only when the result differs. Two routes lead there: a hook
 * on the application's focus changes, and a watcher that follows one attached window and the
 * screens. A move made here can signal the watcher again, which ends because a recentred frame
 * passes the test.
 */
#include "app/WindowClamp.h"

#include "support/Log.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace lumvarde::app {

QRectF clampedWindowFrame(const QRectF &frame, const QList<QRectF> &visibleScreenFrames)
{
    // Without screens there is nothing to centre on, and first() below needs a non-empty list.
    if (visibleScreenFrames.isEmpty())
        return frame;
    const double area = frame.width() * frame.height();
    if (area > 0) {
        double best = 0;
        // The largest overlap with one screen counts, not the sum over screens. For a 1000 × 800
        // frame at y = 0 on a 1920 × 1080 screen at the origin, x = 1600 leaves 256000 visible,
        // above the limit of 240000, so it stays; x = 1700 leaves 176000, so it moves to (460,
        // 140).
        for (const QRectF &screen : visibleScreenFrames) {
            const QRectF overlap = screen.intersected(frame);
            if (!overlap.isEmpty())
                best = std::max(best, overlap.width() * overlap.height());
        }
        if (0.3 * area <= best)
            return frame;
    }
    const QRectF &first = visibleScreenFrames.first();
    const double width = std::min(first.width(), frame.width());
    const double height = std::min(first.height(), frame.height());
    return QRectF(first.x() + (first.width() - width) / 2, first.y() + (first.height() - height) / 2, width,
                  height);
}

QRectF defaultWindowFrame(const QRectF &visibleScreenFrame, const QSizeF &content)
{
    // Content of 1200 × 800 in a 1366 × 728 area at (0, 40) gives 1200 × 728 at (83, 40).
    const double width = std::min(visibleScreenFrame.width(), content.width());
    const double height = std::min(visibleScreenFrame.height(), content.height());
    return QRectF(visibleScreenFrame.x() + (visibleScreenFrame.width() - width) / 2,
                  visibleScreenFrame.y() + (visibleScreenFrame.height() - height) / 2, width, height);
}

namespace WindowPlacementClamper {

QList<QRectF> visibleScreenFrames()
{
    QList<QRectF> frames;
    QScreen *primary = QGuiApplication::primaryScreen();
    // The primary goes in first because clampedWindowFrame() recentres on the first entry.
    if (primary)
        frames << QRectF(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames << QRectF(screen->availableGeometry());
    }
    return frames;
}

void clampIfOffscreen(QWindow *window)
{
    if (!window)
        return;
    const QRectF current(window->geometry());
    const QRectF clamped = clampedWindowFrame(current, visibleScreenFrames());
    if (clamped == current)
        return;
    QString from, to;
    QDebug(&from).nospace() << current;
    QDebug(&to).nospace() << clamped;
    qCInfo(Log::app).noquote() << "Re-clamping off-screen window from" << from << "to" << to;
    window->setGeometry(clamped.toRect());
}

} // namespace WindowPlacementClamper

namespace AppWideWindowClamp {

namespace {

bool isEligible(QWindow *window)
{
    // Dialogs, popups, tool windows and tooltips are never moved.
    return window->isVisible() && window->type() == Qt::Window && window->width() > 0 && window->height() > 0;
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed || !qGuiApp)
        return;
    // Set only once the application object exists, so a call made too early does not use up the
    // one installation.
    installed = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow *window) {
        if (window && isEligible(window))
            WindowPlacementClamper::clampIfOffscreen(window);
    });
}

} // namespace AppWideWindowClamp

WindowPlacementWatcher::WindowPlacementWatcher(QObject *parent) : QObject(parent) {}

WindowPlacementWatcher::~WindowPlacementWatcher()
{
    detach();
}

void WindowPlacementWatcher::attach(QWindow *window)
{
    if (window == m_window)
        return;
    // Must come before the assignment: detach() drops the former window's connections and also
    // clears m_window.
    detach();
    m_window = window;
    if (!window)
        return;
    m_connections << connect(window, &QWindow::xChanged, this, &WindowPlacementWatcher::clamp)
                  << connect(window, &QWindow::yChanged, this, &WindowPlacementWatcher::clamp)
                  << connect(window, &QWindow::screenChanged, this, &WindowPlacementWatcher::clamp)
                  << connect(qGuiApp, &QGuiApplication::screenAdded, this,
                             &WindowPlacementWatcher::watchScreens)
                  << connect(qGuiApp, &QGuiApplication::screenRemoved, this,
                             &WindowPlacementWatcher::watchScreens)
                  << connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
                             &WindowPlacementWatcher::watchScreens);
    watchScreens();
}

void WindowPlacementWatcher::watchScreens()
{
    // Screen areas change with panels and docks, not only with plugging; follow each one.
    for (QScreen *screen : QGuiApplication::screens())
        connect(screen, &QScreen::availableGeometryChanged, this, &WindowPlacementWatcher::clamp,
                Qt::UniqueConnection);
    clamp();
}

void WindowPlacementWatcher::detach()
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // The screen connections are not kept in m_connections, so they are removed by sender and
    // slot.
    for (QScreen *screen : QGuiApplication::screens())
        disconnect(screen, &QScreen::availableGeometryChanged, this, &WindowPlacementWatcher::clamp);
    m_window = nullptr;
}

void WindowPlacementWatcher::clamp()
{
    if (m_window && m_window->isVisible())
        WindowPlacementClamper::clampIfOffscreen(m_window);
}

} // namespace lumvarde::app

#include "moc_WindowClamp.cpp"
