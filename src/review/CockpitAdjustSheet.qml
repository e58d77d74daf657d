import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The frame of one phase's detail settings over the review: title, clip name, close, content.
Popup {
    id: root

    property string clipName
    property string stepTitle
    property Component content

    signal closeRequested

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    // Follows the window: the pause list and the cut level's controls need every row they can get,
    // and at the window's floor the sheet still leaves a margin to see the review behind it.
    width: parent ? Math.min(980, parent.width - 48) : 720
    height: parent ? Math.min(860, parent.height - 32) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    onClosed: root.closeRequested()

    background: Rectangle {
        color: Brand.color.surface
        radius: Brand.radius.md
        border.width: 1
        border.color: Brand.color.border
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Brand.spacing.wide
            spacing: Brand.spacing.sm

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                Text {
                    objectName: "sheetTitle"
                    Layout.fillWidth: true
                    text: root.stepTitle
                    font.family: Brand.displayFontName
                    font.pixelSize: 16
                    font.bold: true
                    color: Brand.color.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: root.clipName
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideMiddle
                }
            }
            ToolButton {
                objectName: "sheetClose"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                text: "\u2715"
                Accessible.name: qsTr("Close")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Close")
                onClicked: root.closeRequested()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Brand.color.border
        }
        Loader {
            objectName: "sheetContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.content
        }
    }
}
