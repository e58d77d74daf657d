import QtQuick
import Lumvarde.Ui

// A small count or label in its colour on a 12 % wash of it.
Rectangle {
    id: badge

    property string text
    property color tint: Brand.color.secondary

    implicitWidth: label.implicitWidth + Brand.spacing.sm
    implicitHeight: label.implicitHeight + Brand.spacing.xs
    radius: Brand.radius.sm
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        font.pixelSize: Brand.type.caption2
        font.weight: Font.Medium
        color: badge.tint
    }
}
