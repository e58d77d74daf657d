import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// An empty state: a large symbol, a title and a description, centred in the width it is given,
// with an optional action beneath (put as children).
ColumnLayout {
    id: root

    property string symbol
    property string title
    property string description
    default property alias actions: actionRow.data

    spacing: Brand.spacing.sm

    SymbolIcon {
        Layout.alignment: Qt.AlignHCenter
        name: root.symbol
        size: 40
        lineWidth: 1.6
        color: Brand.color.accent
    }
    Text {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.topMargin: Brand.spacing.xs
        text: root.title
        font.pixelSize: Brand.type.title3
        font.weight: Font.DemiBold
        color: Brand.color.ink
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Text {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        text: root.description
        font.pixelSize: Brand.type.body
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    RowLayout {
        id: actionRow
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Brand.spacing.sm
        visible: children.length > 0
    }
}
