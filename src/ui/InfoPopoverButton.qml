import QtQuick
import QtQuick.Controls
import Lumvarde.Ui
import QtQuick.Layouts

// A small information button: its text on hover, and on a click a popover with a title and a few
// lines. It keeps its own shown or hidden state.
ToolButton {
    id: info
    property string tooltip
    property string title
    property var lines: []
    padding: Brand.spacing.hair
    flat: true
    contentItem: Item {
        implicitWidth: 14
        implicitHeight: 14
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1.2
            border.color: Brand.color.accent
        }
        Text {
            anchors.centerIn: parent
            text: "i"
            font.pixelSize: Brand.type.caption2
            font.weight: Font.Bold
            color: Brand.color.accent
        }
    }
    Accessible.name: qsTr("More info")
    ToolTip.visible: hovered && !popover.visible
    ToolTip.text: tooltip
    onClicked: popover.visible ? popover.close() : popover.open()
    Keys.onReturnPressed: info.clicked()
    Keys.onEnterPressed: info.clicked()
    FocusRing {}
    Popup {
        id: popover
        y: info.height + 4
        width: 300
        padding: Brand.spacing.md
        background: Rectangle {
            radius: Brand.radius.sm
            color: Brand.color.surface
            border.color: Brand.color.border
        }
        contentItem: ColumnLayout {
            spacing: Brand.spacing.xs
            Label {
                Layout.fillWidth: true
                text: info.title
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: info.lines
                delegate: Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
