import QtQuick
import Lumvarde.Ui

// The keyboard-focus ring of a control that draws its own look: a brand-coloured outline around
// `target` (its parent unless told) while the target holds active focus.
Rectangle {
    property Item target: parent

    anchors.fill: parent
    anchors.margins: -2
    z: 1
    visible: target !== null && target.activeFocus
    radius: Brand.radius.sm
    color: "transparent"
    border.width: 2
    border.color: Brand.color.accent
    Accessible.ignored: true
}
