import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// Why the project's automatic cut has not started yet, and the fix that unblocks it. Shows the
// card value the panel model decided; the button hands the fix back.
Rectangle {
    id: root

    // {title, hasReason, reason, hasFix, fixLabel, downloadsSpeechModel, downloadTitle, downloadBody}
    required property var card

    signal fixRequested

    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Brand.color.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm

        RowLayout {
            spacing: Brand.spacing.sm
            Spinner {
                visible: root.card.hasReason && !root.card.hasFix
                implicitWidth: 16
                implicitHeight: 16
            }
            SymbolIcon {
                name: root.card.hasReason ? "exclamationmark.circle.fill" : "hourglass"
                color: Brand.color.accent
                size: 16
            }
            Text {
                Layout.fillWidth: true
                text: root.card.title
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
                wrapMode: Text.WordWrap
            }
        }
        Text {
            visible: root.card.downloadsSpeechModel
            text: root.card.downloadTitle
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
        Text {
            Layout.fillWidth: true
            visible: root.card.downloadsSpeechModel || root.card.hasReason
            text: root.card.downloadsSpeechModel ? root.card.downloadBody : root.card.reason
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "autoCut.waitingFix"
            visible: root.card.hasFix
            text: root.card.fixLabel
            Accessible.name: text
            onClicked: root.fixRequested()
        }
    }
}
