import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The small information button: a tooltip on hover, and a popover with a title and lines of
// text (each with an optional lead term) on click.
ToolButton {
    id: root

    property string tooltip
    property string title
    // [{ lead: "…", text: "…" }] or plain strings; an empty lead shows the text alone.
    property var lines: []
    readonly property bool popoverShown: popover.visible

    flat: true
    padding: 2
    implicitWidth: 20
    implicitHeight: 20
    background: null
    contentItem: SymbolIcon {
        name: "info.circle"
        size: 16
        lineWidth: 1.5
        color: Brand.color.secondary
    }
    //: Accessibility label of the information buttons
    Accessible.name: qsTr("More info")
    Accessible.description: root.tooltip
    ToolTip.visible: hovered && !popover.visible && root.tooltip.length > 0
    ToolTip.text: root.tooltip
    ToolTip.delay: 500
    onClicked: popover.open()

    Popup {
        id: popover
        objectName: "infoPopover"
        y: root.height + 4
        // Kept inside the window: near its foot the popover moves up.
        margins: 8
        padding: Brand.spacing.md
        width: 340
        contentItem: ColumnLayout {
            spacing: Brand.spacing.sm
            Text {
                objectName: "infoPopoverTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: Brand.type.body
                font.bold: true
                color: Brand.color.ink
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: root.lines
                delegate: Text {
                    required property var modelData
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.StyledText
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    text: typeof modelData === "string"
                          ? root.escaped(modelData)
                          : (modelData.lead ? "<b>" + root.escaped(modelData.lead) + "</b> " : "")
                            + root.escaped(modelData.text)
                }
            }
        }
        background: Rectangle {
            color: Brand.color.surface
            border.color: Brand.color.border
            radius: Brand.radius.sm
        }
    }

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
