#pragma once

#include "QmlWarnings.h"

#include <QDir>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace lumvarde::test {

// Saves what the window drew under LUMVARDE_SCREENSHOT_DIR, when set, for people to look at.
inline void saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window)
        return;
    QDir().mkpath(dir);
    window->grabWindow().save(dir + u'/' + name);
}

// Shows one view offscreen: a QML snippet after its imports, or a QML file, made with the given
// initial properties and placed in a window of its own.
struct SceneLayout
{
    QSize windowSize{480, 240};
    QPointF position{12, 12};
    // The root's width; its own when negative.
    qreal width = -1;
};

class ViewScene
{
public:
    using Layout = SceneLayout;

    ViewScene(const QByteArray &imports, const QByteArray &qml, const QVariantMap &properties = {},
              Layout layout = {})
    {
        failOnQmlWarnings();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(imports + qml, QUrl::fromLocalFile(QStringLiteral("/scene.qml")));
        show(component, properties, layout);
    }

    ViewScene(const QUrl &file, const QVariantMap &properties = {}, Layout layout = {})
    {
        failOnQmlWarnings();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine, file);
        show(component, properties, layout);
    }

    [[nodiscard]] QQuickItem *root() const { return m_root.get(); }
    [[nodiscard]] QQuickWindow *window() { return &m_window; }
    [[nodiscard]] QQmlEngine *engine() { return &m_engine; }

    // An item of the visual tree, where the delegates of repeaters live too.
    [[nodiscard]] QQuickItem *find(const QString &objectName) const
    {
        return findItem(m_root.get(), objectName);
    }
    // An item among the root's object children.
    [[nodiscard]] QQuickItem *child(const QString &objectName) const
    {
        return m_root ? m_root->findChild<QQuickItem *>(objectName) : nullptr;
    }

    [[nodiscard]] static QQuickItem *findItem(QQuickItem *item, const QString &objectName)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem *childItem : item->childItems()) {
            if (QQuickItem *found = findItem(childItem, objectName))
                return found;
        }
        return nullptr;
    }

    // Every item of the visual tree with that name, shown or not, the delegates of views included.
    [[nodiscard]] QList<QQuickItem *> findAll(const QString &objectName) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending{m_root.get()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (!item)
                continue;
            if (item->objectName() == objectName)
                found.append(item);
            pending += item->childItems();
        }
        return found;
    }

    void save(const QString &name) { saveScreenshot(&m_window, name); }

private:
    void show(QQmlComponent &component, const QVariantMap &properties, const Layout &layout)
    {
        // Qt 6.4 crashes creating a component that did not compile, instead of reporting it.
        if (!component.isReady()) {
            qWarning() << component.errors();
            return;
        }
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            qWarning() << component.errors();
            return;
        }
        m_root->setParentItem(m_window.contentItem());
        m_root->setPosition(layout.position);
        if (layout.width >= 0)
            m_root->setWidth(layout.width);
        m_window.resize(layout.windowSize);
        m_window.show();
    }

    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// The text the scene's item of that name shows, or "<missing>" when there is no such item.
inline QString itemText(const ViewScene &scene, const QString &name)
{
    QQuickItem *item = scene.find(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Whether the scene's item of that name is there and shown (with every item it lies in).
inline bool shown(const ViewScene &scene, const QString &name)
{
    QQuickItem *item = scene.find(name);
    return item && item->isVisible();
}

// A click in the middle of the scene's item of that name, which must be shown and enabled.
inline void click(ViewScene &scene, const QString &name)
{
    QQuickItem *item = scene.find(name);
    QVERIFY2(item, qPrintable(name));
    QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(name));
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
}

} // namespace lumvarde::test
