/*
 * Hosts a single QML item in a window for view tests. The constructor builds the item and shows
 * it, tests then look up its children by object name, and save can store a picture. If the QML
 * does not load, the root stays null and the window is not shown, so tests check root() first.
 */
#pragma once

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>

namespace lumvarde::test {

// Shows one pipeline view, made from a QML snippet with the given initial properties, in an
// offscreen window, and saves what it drew for people to look at.
class ViewScene
{
public:
    ViewScene(const QByteArray &qml, const QVariantMap &properties, QSize size = {480, 240})
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Lumvarde.Ui\nimport Lumvarde.Pipeline\n" + qml,
                          QUrl::fromLocalFile(QStringLiteral("/scene.qml")));
        // Initial properties are set while the object is being created, which is what required
        // properties in the QML need.
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            qWarning() << component.errors();
            return;
        }
        m_window.setColor(Qt::white);
        // Sets the visual parent only; m_root keeps the ownership.
        m_root->setParentItem(m_window.contentItem());
        m_root->setPosition({12, 12});
        m_window.resize(size);
        m_window.show();
    }

    [[nodiscard]] QQuickItem *root() const { return m_root.get(); }
    [[nodiscard]] QQuickWindow *window() { return &m_window; }
    [[nodiscard]] QQmlEngine *engine() { return &m_engine; }

    [[nodiscard]] QQuickItem *find(const QString &objectName) const
    {
        return findItem(m_root.get(), objectName);
    }

    // Walks the visual tree, where the delegates of repeaters live too.
    [[nodiscard]] static QQuickItem *findItem(QQuickItem *item, const QString &objectName)
    {
        // Accepts null, so find also works on a scene that failed to load.
        if (!item)
            return nullptr;
        // Depth first, starting with the item itself; with repeated names the first match wins.
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, objectName))
                return found;
        }
        return nullptr;
    }

    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
        // Without the variable nothing is written, so ordinary runs leave no files.
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        m_window.grabWindow().save(dir + u'/' + name);
    }

private:
    // Members are destroyed in reverse order: the item goes first, then the window, and the engine
    // that created the item last.
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace lumvarde::test
