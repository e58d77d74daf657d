import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// The panel's small buttons: bordered, tinted with the accent when asked, or prominent (filled).
Button {
    id: button

    property bool tinted: false
    property bool prominent: false
    // Smaller text and padding for the header and the publish card.
    property bool small: false

    Accessible.name: text
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    padding: small ? Brand.spacing.xs : Brand.spacing.tight
    leftPadding: small ? 8 : 10
    rightPadding: small ? 8 : 10
    opacity: enabled ? 1 : 0.45

    contentItem: Text {
        text: button.text
        font.pixelSize: button.small ? Brand.type.caption : Brand.type.footnote
        font.weight: button.prominent ? Font.DemiBold : Font.Medium
        color: button.prominent ? Brand.color.accentForeground : (button.tinted ? Brand.color.accentText : Brand.color.ink)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: button.small ? 22 : 26
        radius: Brand.radius.sm
        color: button.prominent ? (button.down ? Qt.darker(Brand.color.accent, 1.15) : Brand.color.accent) : (button.down ? Brand.color.hover : Brand.color.surface2)
        border.width: button.visualFocus ? 2 : (button.prominent ? 0 : 1)
        border.color: button.visualFocus ? Brand.color.ink : Brand.color.border
    }
}
