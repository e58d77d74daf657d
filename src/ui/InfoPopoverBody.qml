import QtQuick
import Lumvarde.Ui
import QtQuick.Layouts

// The usual content of an information popover: a title and short lines, each optionally led by
// a term in a fixed-width column. `lines` takes plain strings, [lead, text] pairs or
// {lead, text} maps.
ColumnLayout {
    id: body

    property string title
    property var lines: []
    readonly property var rows: Guidance.popoverRows(body.lines)

    spacing: Brand.spacing.sm

    Text {
        objectName: "infoPopoverTitle"
        Layout.fillWidth: true
        text: body.title
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.body
        font.weight: Font.DemiBold
        color: Brand.color.ink
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        Repeater {
            model: body.rows
            delegate: RowLayout {
                id: line
                required property var modelData
                required property int index
                objectName: "popoverLine" + index
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    objectName: "popoverLead"
                    visible: line.modelData.lead.length > 0
                    Layout.preferredWidth: 82
                    Layout.maximumWidth: 82
                    Layout.alignment: Qt.AlignTop
                    text: line.modelData.lead
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
                Text {
                    objectName: "popoverText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: line.modelData.text
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
        }
    }
}
