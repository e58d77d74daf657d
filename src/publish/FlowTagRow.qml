pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The tags as chips that wrap onto further lines, so every tag and its remove button stay in
// sight; a chip's remove button takes out every tag equal to it.
Item {
    id: root

    required property var tags
    property bool disabled: false

    // The list after a removal; the owner writes it back.
    signal tagsEdited(var tags)

    implicitHeight: chips.implicitHeight + 4

    Flow {
        id: chips
        y: 2
        width: root.width
        spacing: Brand.spacing.xs
        Repeater {
            model: root.tags
            delegate: Rectangle {
                id: chip
                required property string modelData
                objectName: "tagChip"
                implicitWidth: chipRow.implicitWidth + 16
                implicitHeight: chipRow.implicitHeight + 6
                width: implicitWidth
                height: implicitHeight
                radius: height / 2
                color: Qt.rgba(Brand.color.border.r, Brand.color.border.g, Brand.color.border.b, 0.5)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 3
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.ink
                    }
                    ToolButton {
                        id: removeTag
                        objectName: "removeTag"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !root.disabled
                        padding: 0
                        flat: true
                        background: Item {
                            FocusRing {
                                target: removeTag
                                visible: removeTag.visualFocus
                            }
                        }
                        contentItem: SymbolIcon {
                            name: "xmark.circle.fill"
                            size: 11
                            lineWidth: 1.5
                            color: Brand.color.secondary
                        }
                        Accessible.name: PublishFormat.removeTagLabel(chip.modelData)
                        onClicked: root.tagsEdited(PublishFormat.removeTag(root.tags, chip.modelData))
                    }
                }
            }
        }
    }
}
