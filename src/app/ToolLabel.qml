import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// A toolbar button's face: its symbol and its title.
RowLayout {
    property string symbol
    property string label
    property bool active: true

    spacing: Brand.spacing.tight
    opacity: active ? 1 : 0.45

    SymbolIcon {
        name: parent.symbol
        size: 14
        color: Brand.color.ink
    }
    Text {
        text: parent.label
        font.pixelSize: Brand.type.body
        color: Brand.color.ink
    }
}
