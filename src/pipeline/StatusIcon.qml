import QtQuick
import Lumvarde.Ui

// The small round status symbols of the pipeline views, drawn rather than taken from a font so
// they look the same everywhere: "checkmark.circle.fill", "circle.fill", "circle",
// "xmark.circle.fill", "minus.circle.fill".
Item {
    id: root

    property string symbol: "circle"
    // Per symbol: its mark and whether it is drawn grey, red or in the accent colour; an unknown
    // symbol draws as a filled accent dot.
    readonly property var looks: ({
            "checkmark.circle.fill": {
                "mark": "\u2713",
                "tint": Brand.color.accent,
                "filled": true
            },
            "circle.fill": {
                "mark": "",
                "tint": Brand.color.accent,
                "filled": true
            },
            "circle": {
                "mark": "",
                "tint": Brand.color.secondary,
                "filled": false
            },
            "xmark.circle.fill": {
                "mark": "\u2715",
                "tint": Brand.color.destructive,
                "filled": true
            },
            "minus.circle.fill": {
                "mark": "\u2212",
                "tint": Brand.color.secondary,
                "filled": true
            }
        })
    readonly property var look: looks[symbol] || {
        "mark": "",
        "tint": Brand.color.accent,
        "filled": true
    }
    property color tint: look.tint
    property int size: 11

    readonly property bool filled: look.filled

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
        text: root.look.mark
        font.pixelSize: Math.round(root.size * 0.75)
        font.weight: Font.Bold
        color: Brand.color.accentForeground
    }
}
