import QtQuick
import QtQuick.Shapes
import Lumvarde.Ui

// The Copilot's own line symbols, drawn like the shared ones; names the shared set knows are
// handed to it.
Item {
    id: root

    property string name
    property color color: Brand.color.secondary
    property real size: 16
    property real lineWidth: 1.8
    // A slow fade in and out while something works (transcribing, connecting).
    property bool pulsing: false

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    readonly property var outlines: ({
            "bubble.left.and.bubble.right": "M3 4 L14 4 L14 12 L8 12 L5 15 L5 12 L3 12 Z M16 8 L21 8 L21 16 L19 16 L19 19 L16 16 L10 16 L10 14",
            "paperplane": "M3 11 L21 3 L14 21 L11 13 Z M11 13 L21 3",
            "paperplane.fill": "M3 11 L21 3 L14 21 L11 13 Z M11 13 L21 3",
            "brain.head.profile": "M7 21 L7 16 C3 13 3 5 10 3.5 C16 2.5 20 6 19 11 L21 14 L19 14.5 L19 18 L15 18 L15 21 M10 8 C11 6.5 14 6.5 14.5 8.5 M9.5 12 C10.5 10.5 13 10.5 13.5 12.5",
            "person.crop.circle.badge.questionmark": "M11 3 A8 8 0 1 0 11.01 3 Z M11 7 A2.8 2.8 0 1 1 10.99 7 Z M5.5 17 C7 13.5 15 13.5 16.5 17 M18 2 C18 0.5 21.5 0.5 21.5 2.5 C21.5 4 19.8 4 19.8 5.5 M19.8 7.2 L19.8 7.4",
            "hand.raised": "M8 12 L8 5 A1.5 1.5 0 0 1 11 5 L11 11 M11 4 A1.5 1.5 0 0 1 14 4 L14 11 M14 5 A1.5 1.5 0 0 1 17 5 L17 13 C17 18 15 21 11 21 C8 21 6.5 19 5 16 L3.5 12.5 A1.5 1.5 0 0 1 6.3 11.5 L8 14",
            "checkmark.circle.badge.questionmark": "M11 4 A8 8 0 1 0 11.01 4 Z M7 12 L10 15 L15 9.5 M18 2 C18 0.5 21.5 0.5 21.5 2.5 C21.5 4 19.8 4 19.8 5.5 M19.8 7.2 L19.8 7.4",
            "arrow.up.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M12 17 L12 7.5 M8 11.5 L12 7.5 L16 11.5",
            "mic": "M9 4 A3 3 0 0 1 15 4 L15 11 A3 3 0 0 1 9 11 Z M5.5 10.5 A6.5 6.5 0 0 0 18.5 10.5 M12 17 L12 21 M9 21 L15 21",
            "mic.fill": "M9 4 A3 3 0 0 1 15 4 L15 11 A3 3 0 0 1 9 11 Z M5.5 10.5 A6.5 6.5 0 0 0 18.5 10.5 M12 17 L12 21 M9 21 L15 21",
            "waveform": "M3 12 L3 12.2 M6.5 8 L6.5 16 M10 4 L10 20 M13.5 8 L13.5 16 M17 6 L17 18 M20.5 10 L20.5 14",
            "waveform.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M7.5 11 L7.5 13 M10 8.5 L10 15.5 M12.5 7 L12.5 17 M15 9.5 L15 14.5 M17 11 L17 13",
            "waveform.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M7.5 11 L7.5 13 M10 8.5 L10 15.5 M12.5 7 L12.5 17 M15 9.5 L15 14.5 M17 11 L17 13"
        })
    // Filled symbols take the colour as their fill and draw their inner lines on top of it.
    readonly property bool filled: name.endsWith(".fill") && outlines[name] !== undefined
    readonly property string own: outlines[name] || ""

    SequentialAnimation on opacity  {
        running: root.pulsing && !Brand.reduceMotion
        loops: Animation.Infinite
        alwaysRunToEnd: true
        NumberAnimation {
            to: 0.35
            duration: 600
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            to: 1
            duration: 600
            easing.type: Easing.InOutQuad
        }
    }

    SymbolIcon {
        visible: root.own.length === 0
        name: root.name
        size: root.size
        color: root.color
        lineWidth: root.lineWidth
    }
    Shape {
        visible: root.own.length > 0
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.lineWidth
            fillColor: root.filled ? Qt.rgba(root.color.r, root.color.g, root.color.b, 0.25) : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: root.own.length > 0 ? root.own : "M0 0"
            }
        }
    }
}
