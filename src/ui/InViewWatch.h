#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// Whether any part of an item lies where the window can show it: inside every ancestor that
// clips it or scrolls it, and inside the window. Follows scrolling (a scroll moves the scrolled
// content, an ancestor), layouts moving or resizing any ancestor, reparenting and the window's
// size, by their own signals: nothing is polled. Visibility is not part of it; an item that is
// hidden is not drawn anyway. Followed only while `active`, and read as out of view otherwise:
// a page holds many wheels that are hidden or idle, and following costs a few connections to
// every item above each of them.
class InViewWatch : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool inView READ inView NOTIFY inViewChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] bool inView() const { return m_inView; }

    // Whether `item`'s rectangle meets what its clipping or scrolling ancestors and its window
    // leave visible; false for an item in no window.
    [[nodiscard]] static bool isInView(const QQuickItem *item);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

Q_SIGNALS:
    void targetChanged();
    void activeChanged();
    void inViewChanged();

private:
    void follow();
    // A new parent anywhere above: the chain is followed anew once the tree has settled, since
    // a view being built is parented one level at a time.
    void followLater();
    void update();

    QPointer<QQuickItem> m_target;
    QList<QMetaObject::Connection> m_connections;
    bool m_active = true;
    // Made in QML: followed once every property has its first value.
    bool m_complete = true;
    bool m_followPending = false;
    bool m_inView = false;
};

} // namespace lumvarde::ui
