import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// An export the user started that leaving the project stopped: what happened, and the one button
// that starts it again.
RowLayout {
    id: root

    required property string notice

    signal exportAgain

    spacing: Brand.spacing.sm

    SymbolIcon {
        Layout.alignment: Qt.AlignVCenter
        name: "exclamationmark.triangle"
        size: 13
        lineWidth: 1.5
        color: Brand.color.secondary
    }
    Text {
        objectName: "stoppedExportText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.notice
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.footnote
        color: Brand.color.ink
    }
    Button {
        objectName: "exportAgain"
        Layout.alignment: Qt.AlignVCenter
        //: Button that starts an export again after leaving the project stopped it
        text: qsTr("Export again")
        font.pixelSize: Brand.type.footnote
        onClicked: root.exportAgain()
    }
}
