pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The tags as chips that wrap onto further lines, so every tag and its remove button stay in
// sight; a chip's remove button takes out every tag equal to it. A tag too long for the row is
// elided, so its chip never outgrows the row and its remove button stays within reach.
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
                // What the chip holds besides its text: the margins and the remove button.
                readonly property real besideText: 16 + (removeTag.visible ? removeTag.implicitWidth + chipRow.spacing : 0)
                implicitWidth: Math.min(tagText.implicitWidth + besideText, Math.max(root.width, besideText))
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
                        id: tagText
                        objectName: "tagText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, chip.width - chip.besideText)
                        elide: Text.ElideRight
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
