import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The assistant failed: says so, shows its error and offers one retry. It informs and blocks
// nothing; the mechanical cut and the input row stay usable.
Rectangle {
    id: banner

    property string errorText
    signal retry()

    objectName: "degradationBanner"
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 16
    radius: 6
    color: Brand.color.background
    border.width: 1
    border.color: Brand.color.border

    ColumnLayout {
        id: column
        x: 8
        y: 8
        width: banner.width - 16
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            CopilotSymbol {
                Layout.alignment: Qt.AlignTop
                name: "brain.head.profile"
                size: 14
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Copilot unavailable: the mechanical cut still works")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Brand.color.ink
            }
        }
        Text {
            objectName: "degradationError"
            Layout.fillWidth: true
            text: banner.errorText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Brand.color.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            CopilotButton {
                objectName: "degradationRetry"
                text: qsTr("Try again")
                tinted: true
                onClicked: banner.retry()
            }
        }
    }
}
