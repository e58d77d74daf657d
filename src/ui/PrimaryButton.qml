import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The one prominent action of a view: filled with the brand accent, with an optional symbol.
Button {
    id: root

    property string symbol

    Accessible.name: text
    // Qt 6.4 does not pass a disabled item's state on to screen readers: the dimmed button says it.
    Accessible.description: enabled ? "" : qsTr("Unavailable")
    padding: Brand.spacing.sm
    leftPadding: Brand.spacing.snug
    rightPadding: Brand.spacing.snug
    opacity: enabled ? 1 : 0.45
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: RowLayout {
        spacing: Brand.spacing.tight
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            size: 14
            color: Brand.color.accentForeground
        }
        Text {
            text: root.text
            font.pixelSize: Brand.type.body
            font.weight: Font.DemiBold
            color: Brand.color.accentForeground
        }
    }
    background: Rectangle {
        implicitHeight: 32
        radius: Brand.radius.sm
        color: root.down ? Qt.darker(Brand.color.accent, 1.15) : Brand.color.accent
        border.width: root.visualFocus ? 2 : 0
        border.color: Brand.color.ink
    }
}
