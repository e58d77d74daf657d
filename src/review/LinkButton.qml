import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// A plain text button in the accent text colour.
AbstractButton {
    id: root

    property string hint
    property int pixelSize: Brand.type.caption

    Accessible.name: text
    Accessible.description: hint
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    hoverEnabled: true

    contentItem: Text {
        text: root.text
        font.pixelSize: root.pixelSize
        font.underline: root.hovered || root.visualFocus
        color: Brand.color.accentText
    }
    background: Item {
    }
}
