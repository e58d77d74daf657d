#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <QWindow>

namespace lumvarde::app {

// The frame a window should have so that the user can reach it: unchanged when at least 30 % of
// its area lies on one screen, otherwise centred on the first screen (shrunk only where it is
// larger). `visibleScreenFrames` are the screens' available areas, the primary screen first.
[[nodiscard]] QRectF clampedWindowFrame(const QRectF &frame, const QList<QRectF> &visibleScreenFrames);

// Where a new window of `content` size opens: centred in the visible area of its screen, and no
// larger than that area.
[[nodiscard]] QRectF defaultWindowFrame(const QRectF &visibleScreenFrame, const QSizeF &content);

namespace WindowPlacementClamper {
// Applies the rule to the window's current geometry; an unchanged frame is never set again.
void clampIfOffscreen(QWindow *window);
// The available areas of every screen, the primary first.
[[nodiscard]] QList<QRectF> visibleScreenFrames();
} // namespace WindowPlacementClamper

// Checks every ordinary window (never dialogs, popups or tool windows) whenever it becomes active.
namespace AppWideWindowClamp {
// Once per process; later calls do nothing.
void install();
} // namespace AppWideWindowClamp

// Keeps one window on screen: checks it when attached, after every move, after it changes screen
// and after the screen set or a screen's available area changes.
class WindowPlacementWatcher : public QObject
{
    Q_OBJECT
public:
    explicit WindowPlacementWatcher(QObject *parent = nullptr);
    ~WindowPlacementWatcher() override;

    void attach(QWindow *window);
    void detach();
    [[nodiscard]] QWindow *window() const { return m_window; }

private:
    void clamp();
    void watchScreens();

    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lumvarde::app
