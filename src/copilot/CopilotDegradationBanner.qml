import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The assistant failed: says so, shows its error and offers one retry. It informs and blocks
// nothing; the mechanical cut and the input row stay usable.
Rectangle {
    id: banner

    property string errorText
    signal retry

    objectName: "degradationBanner"
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * Brand.spacing.sm
    radius: Brand.radius.sm
    color: Brand.color.background
    border.width: 1
    border.color: Brand.color.border

    ColumnLayout {
        id: column
        x: Brand.spacing.sm
        y: Brand.spacing.sm
        width: banner.width - 2 * Brand.spacing.sm
        spacing: Brand.spacing.sm
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            CopilotSymbol {
                Layout.alignment: Qt.AlignTop
                name: "brain.head.profile"
                size: 14
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Copilot unavailable: the mechanical cut still works")
                wrapMode: Text.Wrap
                font.pixelSize: Brand.type.footnote
                font.weight: Font.Medium
                color: Brand.color.ink
            }
        }
        Text {
            objectName: "degradationError"
            Layout.fillWidth: true
            text: banner.errorText
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            CopilotButton {
                objectName: "degradationRetry"
                text: qsTr("Try again")
                tinted: true
                onClicked: banner.retry()
            }
        }
    }
}
