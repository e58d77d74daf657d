#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// Whether any part of an item lies where the window can show it: inside every ancestor that
// clips it or scrolls it, and inside the window. Follows scrolling (a scroll moves the scrolled
// content, an ancestor), layouts moving or resizing any ancestor, reparenting and the window's
// size, by their own signals: nothing is polled. Visibility is not part of it; an item that is
// hidden is not drawn anyway.
class InViewWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool inView READ inView NOTIFY inViewChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    [[nodiscard]] bool inView() const { return m_inView; }

    // Whether `item`'s rectangle meets what its clipping or scrolling ancestors and its window
    // leave visible; false for an item in no window.
    [[nodiscard]] static bool isInView(const QQuickItem *item);

Q_SIGNALS:
    void targetChanged();
    void inViewChanged();

private:
    void follow();
    void update();

    QPointer<QQuickItem> m_target;
    QList<QMetaObject::Connection> m_connections;
    bool m_inView = false;
};

} // namespace lumvarde::ui
