import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// The card shown while files are dragged over the window. It never takes clicks or drops itself.
Rectangle {
    implicitWidth: content.implicitWidth + 80
    implicitHeight: content.implicitHeight + 80
    radius: 16
    color: Qt.rgba(Brand.color.surface.r, Brand.color.surface.g, Brand.color.surface.b, 0.92)
    border.width: 1
    border.color: Brand.color.border

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        spacing: Brand.spacing.sm
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "square.and.arrow.down"
            size: 40
            lineWidth: 1.6
            color: Brand.color.accent
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            //: Drop highlight over the main window
            text: qsTr("Drop to import")
            font.pixelSize: Brand.type.title3
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
    }
}
