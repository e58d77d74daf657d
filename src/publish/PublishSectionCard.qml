import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// The publish step's card: the title "Publish" over its content, on the surface colour.
ColumnLayout {
    id: root

    default property alias content: body.data

    spacing: Brand.spacing.md

    Text {
        text: qsTr("Publish")
        font.pixelSize: Brand.type.headline
        font.weight: Font.DemiBold
        color: Brand.color.ink
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32
        color: Brand.color.surface
        radius: 10
        border.width: 1
        border.color: Brand.color.border
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: Brand.spacing.md
            spacing: Brand.spacing.md
        }
    }
}
