import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// One labelled row of a settings form: the title, an information button when there are lines to
// explain it, and the control (the row's children) at the trailing end.
RowLayout {
    id: root

    property string title
    // The popover's title; the row's title when empty.
    property string infoTitle
    // [{ lead, text }]; none means no information button.
    property var infoLines: []
    default property alias control: slot.data

    readonly property string popoverTitle: infoTitle.length > 0 ? infoTitle : title
    readonly property bool hasInfo: infoLines !== undefined && infoLines.length > 0

    spacing: Brand.spacing.sm

    Text {
        text: root.title
        font.pixelSize: Brand.type.body
        color: Brand.color.ink
        maximumLineCount: 1
        elide: Text.ElideRight
        Layout.alignment: Qt.AlignVCenter
    }
    InfoPopoverButton {
        objectName: "settingsRowInfo"
        visible: root.hasInfo
        tooltip: root.popoverTitle
        title: root.popoverTitle
        lines: root.infoLines
        Layout.alignment: Qt.AlignVCenter
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 16
    }
    RowLayout {
        id: slot
        spacing: Brand.spacing.sm
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
    }
}
