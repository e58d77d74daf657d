import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// Why the Copilot cannot chat and the way out: a symbol and title, the detail, then the actions
// given as children.
CopilotCard {
    id: gate

    property string symbol
    property string title
    property string detail
    default property alias actions: actionArea.data

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        CopilotSymbol {
            Layout.alignment: Qt.AlignTop
            name: gate.symbol
            size: 14
            color: Brand.color.accent
        }
        Text {
            objectName: "gateTitle"
            Layout.fillWidth: true
            text: gate.title
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
    }
    Text {
        objectName: "gateDetail"
        Layout.fillWidth: true
        text: gate.detail
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.footnote
        color: Brand.color.ink
    }
    ColumnLayout {
        id: actionArea
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
    }
}
