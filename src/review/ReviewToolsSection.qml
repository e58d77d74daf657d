import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// The card that closes the review stack: tools that do not belong to one step.
Rectangle {
    id: root

    default property alias content: body.data

    radius: 16
    color: Qt.rgba(Brand.color.border.r, Brand.color.border.g, Brand.color.border.b, 0.15)
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ColumnLayout {
            spacing: 2
            Text {
                text: qsTr("Tools").toUpperCase()
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.color.secondary
            }
            Text {
                text: qsTr("Independent of the flow: available at any time.")
                font.pixelSize: 11
                color: Brand.color.secondary
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 16
        }
    }
}
