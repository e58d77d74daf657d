import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// A bordered button with a symbol of the application's set before its text.
Button {
    id: root

    property string symbol

    Accessible.name: text
    contentItem: RowLayout {
        spacing: Brand.spacing.xs
        SymbolIcon {
            visible: root.symbol.length > 0
            name: root.symbol
            size: 12
            lineWidth: 1.5
            color: root.enabled ? Brand.color.ink : Brand.color.secondary
        }
        Text {
            text: root.text
            font: root.font
            color: root.enabled ? Brand.color.ink : Brand.color.secondary
        }
    }
}
