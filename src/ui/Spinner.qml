import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// The busy wheel. It turns only while it can be seen: shown, running, and not scrolled or
// clipped out of the window; it keeps its place in a layout while it stands still. It steps
// round in twelve steps a second where the style's wheel turns smoothly: every change draws the
// whole window again, which on a software renderer costs a core or more at the screen's rate.
Item {
    id: root

    // Whether the wheel shows; when it does not, it still holds its place.
    property bool running: true
    readonly property bool turning: wheel.visible
    // Which of its twelve places the wheel's gap stands at.
    property int step: 0

    implicitWidth: 16
    implicitHeight: 16

    InViewWatch {
        id: watch
        target: root
        active: root.running && root.visible
    }

    BusyIndicator {
        id: wheel
        anchors.fill: parent
        visible: root.running && watch.inView
        running: visible
        padding: 0
        contentItem: SymbolIcon {
            name: "progress.arc"
            size: Math.min(wheel.availableWidth, wheel.availableHeight)
            color: wheel.palette.text
            rotation: root.step * 30
        }
    }

    Timer {
        interval: 83
        repeat: true
        running: wheel.visible
        onTriggered: root.step = (root.step + 1) % 12
    }
}
