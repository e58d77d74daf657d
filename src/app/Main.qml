import QtQuick
import QtQuick.Controls
import QtQuick.Window

ApplicationWindow {
    id: window

    readonly property int defaultWidth: 1100
    readonly property int defaultHeight: 720

    title: qsTr("Lumvarde")
    width: defaultWidth
    height: defaultHeight
    minimumWidth: 880
    minimumHeight: 560
    visible: true

    // Without a window manager the size hints are only advice; hold the floor ourselves.
    onWidthChanged: if (width < minimumWidth) width = minimumWidth
    onHeightChanged: if (height < minimumHeight) height = minimumHeight

    Component.onCompleted: {
        x = Screen.virtualX + Math.max(0, (Screen.width - width) / 2)
        y = Screen.virtualY + Math.max(0, (Screen.height - height) / 2)
    }

    Item {
        id: mainArea
        objectName: "mainArea"
        anchors.fill: parent
    }
}
