import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// One step of the run plan: its checkbox (with the vision mark for the pause check), title, tag
// and badge. A click flips the step's lever; rows without a lever do nothing.
AbstractButton {
    id: root

    // One entry of ReviewCockpit.planRows.
    required property var row

    enabled: row.enabled
    opacity: row.opacity
    checkable: false
    leftPadding: 9
    rightPadding: 9
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(30, implicitContentHeight + topPadding + bottomPadding)
    hoverEnabled: true

    Accessible.role: Accessible.CheckBox
    Accessible.checked: row.checked
    Accessible.name: row.title
    Accessible.description: row.accessibleValue

    background: Rectangle {
        radius: 7
        color: Brand.color.surface2
        border.width: root.visualFocus ? 2 : 0
        border.color: Brand.color.accent
    }

    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            objectName: "planCheckbox"
            readonly property bool outlined: root.row.mark === VisionMark.Planned || root.row.mark === VisionMark.Skipped
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            radius: 4
            color: outlined || !root.row.checked ? Brand.color.surface : Brand.color.accent
            border.width: outlined ? 1.5 : 0
            border.color: Brand.color.accent
            Accessible.ignored: true

            Rectangle {
                visible: root.row.mark === VisionMark.Planned
                anchors.centerIn: parent
                width: 5
                height: 5
                radius: 2.5
                color: Brand.color.accent
            }
            Text {
                anchors.centerIn: parent
                visible: root.row.mark === VisionMark.Skipped || (!parent.outlined && root.row.checked)
                text: root.row.mark === VisionMark.Skipped ? "!" : "\u2713"
                font.pixelSize: root.row.mark === VisionMark.Skipped ? 10 : 11
                font.bold: true
                color: root.row.mark === VisionMark.Skipped ? Brand.color.accent : Brand.color.accentForeground
            }
        }
        Text {
            objectName: "planTitle"
            text: root.row.title
            font.pixelSize: Brand.type.body
            color: root.row.checked ? Brand.color.ink : Brand.color.secondary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Rectangle {
            visible: root.row.note.length > 0
            // Sized by its one child, the note.
            implicitWidth: children[0].implicitWidth + 10
            implicitHeight: children[0].implicitHeight + 2
            radius: 4
            color: Brand.color.surface
            Text {
                anchors.centerIn: parent
                text: root.row.note
                font.family: "monospace"
                font.pixelSize: Brand.type.caption2
                color: Brand.color.secondary
            }
        }
        Text {
            objectName: "planHint"
            Layout.maximumWidth: 180
            text: root.row.hint
            font.family: "monospace"
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
            elide: Text.ElideMiddle
            property bool pointed: false
            ToolTip.visible: pointed && root.row.tooltip.length > 0
            ToolTip.text: root.row.tooltip
            HoverHandler {
                onHoveredChanged: parent.pointed = hovered
            }
        }
    }
}
