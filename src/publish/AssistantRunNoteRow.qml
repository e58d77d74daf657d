import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// A note on how an assistant run went (for instance which assistant stood in), across the width.
RowLayout {
    id: root

    required property string note

    spacing: Brand.spacing.tight
    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        name: "arrow.triangle.branch"
        size: 12
        lineWidth: 1.5
        color: Brand.color.secondary
    }
    Text {
        Layout.fillWidth: true
        text: root.note
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
}
