import QtQuick
import Lumvarde.Ui

// One picture of the pick view, read from its file without blocking the window and without a
// cache, outlined with a thin rounded frame. A file that does not decode shows nothing (or the
// placeholder tile where one is asked for).
Item {
    id: root

    objectName: "picture"

    // A file URL; empty shows nothing.
    property url source
    property bool placeholderWhenBroken: false
    property int fillMode: Image.PreserveAspectFit
    property color outline: Brand.color.border
    property real outlineWidth: 1
    readonly property bool loaded: image.status === Image.Ready
    readonly property bool broken: image.status === Image.Error || String(root.source).length === 0

    Rectangle {
        anchors.fill: parent
        visible: root.broken && root.placeholderWhenBroken
        radius: 6
        color: Brand.color.border
    }
    Image {
        id: image
        anchors.fill: parent
        source: root.source
        asynchronous: true
        cache: false
        smooth: true
        mipmap: true
        fillMode: root.fillMode
        visible: root.loaded
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: root.outlineWidth
        border.color: root.outline
        visible: root.loaded || root.placeholderWhenBroken
    }
}
