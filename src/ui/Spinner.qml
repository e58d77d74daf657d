import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// The busy wheel. It turns only while it can be seen: shown, running, and not scrolled or
// clipped out of the window. The style's wheel turns whenever its item is shown, seen or not,
// and every turn draws the whole window again. The wheel keeps its place in a layout while it
// stands still.
Item {
    id: root

    // Whether the wheel shows; when it does not, it still holds its place.
    property bool running: true
    readonly property bool turning: wheel.visible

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
        // The style's padding would leave a 16-point wheel a dot.
        padding: 0
    }
}
