import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// A bare symbol button of the panel (close, dictate, voice, send). It takes the keyboard focus on
// Tab, shows a ring while it has it, and answers Return and Space like a click, as the text
// buttons do; the tooltip doubles as its accessible name.
ToolButton {
    id: button

    property string symbol
    property real symbolSize: 18
    property color symbolColor: Brand.color.secondary
    property bool pulsing: false
    property string tip

    focusPolicy: Qt.StrongFocus
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    Accessible.name: tip
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: CopilotSymbol {
        name: button.symbol
        size: button.symbolSize
        pulsing: button.pulsing
        color: button.symbolColor
    }
    background: Rectangle {
        color: "transparent"
        radius: Brand.radius.sm
        border.width: button.visualFocus ? 2 : 0
        border.color: Brand.color.ink
    }
}
