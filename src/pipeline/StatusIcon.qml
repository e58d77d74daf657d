import QtQuick
import Lumvarde.Ui

// The small round status symbols of the pipeline views, drawn rather than taken from a font so
// they look the same everywhere: "checkmark.circle.fill", "circle.fill", "circle",
// "xmark.circle.fill", "minus.circle.fill".
Item {
    id: root

    property string symbol: "circle"
    property color tint: symbol === "circle" || symbol === "minus.circle.fill" ? Brand.color.secondary
                         : symbol === "xmark.circle.fill" ? Brand.color.destructive
                         : Brand.color.accent
    property int size: 11

    readonly property bool filled: symbol !== "circle"

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.filled ? root.tint : "transparent"
        border.width: root.filled ? 0 : 1.2
        border.color: root.tint
    }

    Text {
        anchors.centerIn: parent
        visible: text.length > 0
        text: root.symbol === "checkmark.circle.fill" ? "\u2713"
              : root.symbol === "xmark.circle.fill" ? "\u2715"
              : root.symbol === "minus.circle.fill" ? "\u2212"
              : ""
        font.pixelSize: Math.round(root.size * 0.75)
        font.weight: Font.Bold
        color: Brand.color.accentForeground
    }
}
