import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// What applying a suggestion did, as the Copilot recorded it, and the reminder that single pauses
// can still be changed by hand.
CopilotCard {
    id: card

    property string result
    signal confirmed

    objectName: "confirmationCard"
    strongOutline: true

    RowLayout {
        spacing: Brand.spacing.sm
        CopilotSymbol {
            name: "checkmark.circle.fill"
            size: 14
            color: Brand.color.accent
        }
        Text {
            text: qsTr("Applied")
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
    }
    Text {
        objectName: "confirmationResult"
        Layout.fillWidth: true
        text: card.result
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.footnote
        color: Brand.color.ink
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("All good? You can still adjust individual pauses manually.")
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
            objectName: "confirmationConfirmed"
            text: qsTr("Confirmed")
            prominent: true
            onClicked: card.confirmed()
        }
    }
}
