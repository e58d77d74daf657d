import QtQuick
import Lumvarde.Ui

// A line symbol of the application's own set, drawn in any colour at any size. Names follow the
// symbols the views ask for ("plus", "magnifyingglass", "tray", "film.stack", "xmark",
// "checkmark", "cloud", "exclamationmark.triangle", "exclamationmark.triangle.fill",
// "square.and.arrow.down"); an unknown name draws nothing.
Item {
    id: root

    property string name
    property color color: "black"
    property real size: 16
    property real lineWidth: 2

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // Paths on a 24 × 24 grid.
    readonly property var outlines: ({
            "plus": "M12 5 L12 19 M5 12 L19 12",
            "magnifyingglass": "M10.5 4 A6.5 6.5 0 1 1 10.49 4 Z M15.3 15.3 L20 20",
            "tray": "M3 13 L6 5 L18 5 L21 13 L21 19 L3 19 Z M3 13 L8 13 L9.5 15.5 L14.5 15.5 L16 13 L21 13",
            "film.stack": "M3 9 L21 9 L21 20 L3 20 Z M5 6 L19 6 M7 3 L17 3 M7 9 L7 20 M17 9 L17 20",
            "xmark": "M6 6 L18 18 M18 6 L6 18",
            "cloud": "M7 18 L17 18 A4 4 0 0 0 17 10 A5.5 5.5 0 0 0 6.5 11 A3.5 3.5 0 0 0 7 18 Z",
            "checkmark": "M5 12.5 L10 17.5 L19 7",
            "exclamationmark.triangle": "M12 3 L22 20 L2 20 Z M12 9 L12 14 M12 17 L12 17.2",
            "square.and.arrow.down": "M12 3 L12 15 M7 10 L12 15 L17 10 M5 14 L5 20 L19 20 L19 14",
            "display": "M3 4 L21 4 L21 16 L3 16 Z M12 16 L12 20 M8 20 L16 20",
            "person.crop.square": "M4 4 L20 4 L20 20 L4 20 Z M12 7 A3 3 0 1 1 11.99 7 Z M7 19 C7 14 17 14 17 19",
            "rectangle.on.rectangle": "M7 3 L21 3 L21 14 M3 7 L17 7 L17 21 L3 21 Z",
            "questionmark.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M9.5 9.5 C9.5 6.5 14.5 6.5 14.5 9.5 C14.5 11.5 12 11.5 12 14 M12 17 L12 17.2",
            "info.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M12 11 L12 17 M12 7.5 L12 7.7",
            "eye": "M2 12 C6 5 18 5 22 12 C18 19 6 19 2 12 Z M12 9 A3 3 0 1 1 11.99 9 Z",
            "eye.slash": "M2 12 C6 5 18 5 22 12 C18 19 6 19 2 12 Z M12 9 A3 3 0 1 1 11.99 9 Z M4 4 L20 20",
            "hourglass": "M6 3 L18 3 M6 21 L18 21 M7 3 C7 9 17 9 17 12 C17 15 7 15 7 21 M17 3 C17 9 7 9 7 12 C7 15 17 15 17 21",
            "exclamationmark.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 13 M12 16.5 L12 16.7",
            "bolt.fill": "M13 2 L4 14 L11 14 L10 22 L20 9 L13 9 Z",
            "bolt.badge.automatic": "M13 2 L4 14 L11 14 L10 22 L20 9 L13 9 Z",
            "checkmark.seal.fill": "M12 2 L15 5 L19 5 L19 9 L22 12 L19 15 L19 19 L15 19 L12 22 L9 19 L5 19 L5 15 L2 12 L5 9 L5 5 L9 5 Z M8 12 L11 15 L16 9",
            "xmark.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5",
            "stop.fill": "M6 6 L18 6 L18 18 L6 18 Z",
            "wand.and.stars": "M4 20 L16 8 M14 4 L14 6 M18 8 L20 8 M17 5 L19 3 M10 4 L11 5",
            "waveform.badge.exclamationmark": "M3 12 L3 12.2 M6 8 L6 16 M9 5 L9 19 M12 9 L12 15 M15 7 L15 17 M20 4 L20 11 M20 15 L20 15.2",
            "person.2.wave.2": "M8 6 A3 3 0 1 1 7.99 6 Z M3 19 C3 13 13 13 13 19 M15 7 A3 3 0 0 1 15 13 M18 5 A6 6 0 0 1 18 15",
            "arrow.down.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 16 M8 12.5 L12 16.5 L16 12.5",
            "circle": "M12 3 A9 9 0 1 1 11.99 3 Z",
            "progress.arc": "M21 12 A9 9 0 1 1 12 3",
            "minus.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M8 12 L16 12",
            "checkmark.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M8 12.5 L11 15.5 L16.5 9",
            "folder": "M3 6 L9 6 L11 8 L21 8 L21 19 L3 19 Z",
            "captions.bubble.fill": "M4 5 L20 5 L20 16 L10 16 L6 20 L6 16 L4 16 Z M7 9 L11 9 M7 12 L10 12 M13 9 L17 9 M13 12 L17 12",
            "lock.fill": "M5 11 L19 11 L19 21 L5 21 Z M8 11 L8 7 A4 4 0 0 1 16 7 L16 11",
            "arrow.triangle.branch": "M6 21 L6 12 C6 8 12 8 12 4 M12 4 C12 8 18 8 18 12 L18 16 M9 6 L12 3 L15 6",
            "square.and.arrow.up": "M12 15 L12 3 M7 8 L12 3 L17 8 M5 12 L5 20 L19 20 L19 12",
            "arrow.triangle.2.circlepath": "M5 11 A7 7 0 0 1 18 8 M18 4 L18 8 L14 8 M19 13 A7 7 0 0 1 6 16 M6 20 L6 16 L10 16",
            "gearshape.2": "M9 7 A2.5 2.5 0 1 1 8.99 7 Z M9 2.5 L9 4.5 M9 14.5 L9 16.5 M3.5 9.5 L5.5 9.5 M12.5 9.5 L14.5 9.5 M17 15 A2 2 0 1 1 16.99 15 Z M17 11.5 L17 13 M17 19 L17 20.5 M13.5 17 L15 17 M19 17 L20.5 17",
            "sparkles": "M10 3 L11.8 8.2 L17 10 L11.8 11.8 L10 17 L8.2 11.8 L3 10 L8.2 8.2 Z M18 14 L18.9 16.1 L21 17 L18.9 17.9 L18 20 L17.1 17.9 L15 17 L17.1 16.1 Z",
            "lock.shield.fill": "M12 2 L20 5 L20 11 C20 16 16.5 19.5 12 21.5 C7.5 19.5 4 16 4 11 L4 5 Z M9 12 L15 12 L15 16 L9 16 Z M10 12 L10 10.5 A2 2 0 0 1 14 10.5 L14 12",
            "bolt.horizontal.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M7 12 L10 9 L14 15 L17 12",
            "brain": "M12 5 C10 3 6 3.5 6 7 C3.5 7.5 3 11 5 12.5 C3.5 14.5 5 18 8 17.5 C9 20 12 20 12 18 Z M12 5 C14 3 18 3.5 18 7 C20.5 7.5 21 11 19 12.5 C20.5 14.5 19 18 16 17.5 C15 20 12 20 12 18 M12 5 L12 18",
            "photo.on.rectangle.angled": "M7 8 L20 8 L20 19 L7 19 Z M4 5 L17 5 M4 5 L4 16 M7 17 L11.5 12.5 L14 15 L16 13 L20 17 M16 11 A1 1 0 1 1 15.99 11 Z",
            "person.badge.key": "M9 4 A3.5 3.5 0 1 1 8.99 4 Z M3 20 C3 14 15 14 15 20 M18 12 A2 2 0 1 1 17.99 12 Z M18 16 L18 21 M18 18.5 L20 18.5",
            "gearshape": "M12 9 A3 3 0 1 1 11.99 9 Z M12 2 L12 5 M12 19 L12 22 M2 12 L5 12 M19 12 L22 12 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
            "cpu": "M7 7 L17 7 L17 17 L7 17 Z M10 10 L14 10 L14 14 L10 14 Z M10 3 L10 7 M14 3 L14 7 M10 17 L10 21 M14 17 L14 21 M3 10 L7 10 M3 14 L7 14 M17 10 L21 10 M17 14 L21 14",
            "arrow.right": "M4 12 L20 12 M14 6 L20 12 L14 18",
            "arrow.clockwise": "M19 12 A7 7 0 1 1 16.9 7 M19 3 L19 8 L14 8",
            "arrow.up.left": "M18 18 L6 6 M6 14 L6 6 L14 6",
            "play.rectangle": "M3 5 L21 5 L21 19 L3 19 Z M10 9 L15 12 L10 15 Z",
            "exclamationmark.circle": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 13 M12 16.5 L12 16.7",
            "doc.text": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 12 L16 12 M9 15 L16 15 M9 18 L13 18",
            "doc.text.magnifyingglass": "M6 3 L14 3 L19 8 L19 12 M6 3 L6 21 L12 21 M14 3 L14 8 L19 8 M9 10 L14 10 M9 13 L12 13 M16.5 14 A2.5 2.5 0 1 1 16.49 14 Z M18.3 18.3 L21 21",
            "globe": "M12 3 A9 9 0 1 1 11.99 3 Z M3 12 L21 12 M12 3 C8 7 8 17 12 21 M12 3 C16 7 16 17 12 21",
            "link": "M10 14 L14 10 M9 11 L6.5 13.5 A3.5 3.5 0 0 0 11.5 18.5 L14 16 M15 13 L17.5 10.5 A3.5 3.5 0 0 0 12.5 5.5 L10 8",
            "safari": "M12 3 A9 9 0 1 1 11.99 3 Z M15.5 8.5 L13.5 13.5 L8.5 15.5 L10.5 10.5 Z",
            "calendar.badge.clock": "M3 6 L17 6 L17 12 M3 6 L3 20 L11 20 M3 10 L17 10 M7 3 L7 7 M13 3 L13 7 M17 14 A4 4 0 1 1 16.99 14 Z M17 16 L17 18 L18.5 18.5",
            "arrow.up.circle.fill": "M12 3 A9 9 0 1 1 11.99 3 Z M12 17 L12 8 M8 11.5 L12 7.5 L16 11.5",
            "captions.bubble": "M4 5 L20 5 L20 16 L10 16 L6 20 L6 16 L4 16 Z M7 9 L11 9 M7 12 L10 12 M13 9 L17 9 M13 12 L17 12"
        })
    // Symbols drawn solid rather than outlined.
    readonly property var solids: ["exclamationmark.triangle.fill"]
    readonly property bool filled: solids.indexOf(name) >= 0
    readonly property string outline: filled ? "" : (outlines[name] || "")

    // Never thinner than one device pixel once scaled, or small symbols break up into dots.
    readonly property real gridLineWidth: Math.max(lineWidth, 24 / Math.max(1, size))

    SymbolStrokes {
        anchors.fill: parent
        visible: root.size > 0
        strokePath: root.outline
        fillPath: root.filled ? "M12 3 L22 20 L2 20 Z" : ""
        markPath: root.filled ? "M12 9 L12 14 M12 17 L12 17.2" : ""
        color: root.color
        lineWidth: root.gridLineWidth
    }
}
