pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Lumvarde.Ui
import Lumvarde.Cut

// Frames of the source inside one pause, side by side. With a seek handler every frame is a
// button that jumps there; without one the strip is decoration and lets clicks through.
Row {
    id: root

    property string source
    property real startS: 0
    property real endS: 0
    property bool seekable: false
    property real frameWidth: 78
    property real frameHeight: 44

    signal seek(real seconds)

    spacing: Brand.spacing.xs
    Accessible.ignored: !seekable

    PauseFrameStrip {
        id: strip
        source: root.source
        startS: root.startS
        endS: root.endS
    }
    Component.onCompleted: strip.load()

    Repeater {
        model: strip.frames
        AbstractButton {
            id: frameButton
            required property var record
            // Its own role: a picture does not survive the record's passage into script.
            required property var image
            objectName: "frame" + record.id
            width: root.frameWidth
            height: root.frameHeight
            enabled: root.seekable
            focusPolicy: root.seekable ? Qt.StrongFocus : Qt.NoFocus
            Accessible.ignored: !root.seekable
            Accessible.name: record.accessibleName
            Accessible.description: qsTr("Double-click to move playback here")
            ToolTip.visible: root.seekable && (hovered || activeFocus)
            ToolTip.text: record.tooltip
            onClicked: root.seek(record.timeS)
            contentItem: Item {
            }
            background: Rectangle {
                radius: 6
                color: Brand.color.surface2
                border.width: frameButton.activeFocus ? 2 : 1
                border.color: frameButton.activeFocus ? Brand.color.accent : Brand.color.border
                clip: true
                PauseFrameImage {
                    anchors.fill: parent
                    anchors.margins: 1
                    // QImage has no QML type here; the picture passes through untouched.
                    image: frameButton.image // qmllint disable type
                }
            }
        }
    }
}
