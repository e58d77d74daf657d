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
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        ColumnLayout {
            spacing: Brand.spacing.hair
            Text {
                text: qsTr("Tools").toUpperCase()
                font.pixelSize: Brand.type.footnote
                font.weight: Font.DemiBold
                color: Brand.color.secondary
            }
            Text {
                text: qsTr("Independent of the flow: available at any time.")
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: Brand.spacing.md
        }
    }
}
