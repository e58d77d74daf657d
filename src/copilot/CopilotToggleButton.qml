import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The review toolbar's button that opens and closes the Copilot panel. It flips `shown`; the
// panel's own close button clears the same flag, and the label follows it.
Button {
    id: toggle

    // True while the panel is shown; the owner binds it both ways through `toggled`.
    property bool shown: false
    signal toggled(bool shown)

    objectName: "copilotToggle"
    text: shown ? qsTr("Close Copilot") : qsTr("Copilot")
    Accessible.name: text
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: toggle.clicked()
    Keys.onEnterPressed: toggle.clicked()
    ToolTip.visible: hovered
    ToolTip.text: shown ? qsTr("Close Copilot") : qsTr("Open Copilot")
    readonly property string tooltip: ToolTip.text
    padding: Brand.spacing.tight
    leftPadding: 10
    rightPadding: 10

    onClicked: toggled(!shown)

    contentItem: RowLayout {
        spacing: Brand.spacing.tight
        CopilotSymbol {
            name: "bubble.left.and.bubble.right"
            size: 14
            color: Brand.color.accentText
        }
        Text {
            text: toggle.text
            font.pixelSize: Brand.type.body
            font.weight: Font.Medium
            color: Brand.color.accentText
        }
    }
    background: Rectangle {
        implicitHeight: 28
        radius: Brand.radius.sm
        color: toggle.down ? Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.25) : Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.12)
        border.width: toggle.visualFocus ? 2 : 1
        border.color: Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.5)
    }
}
