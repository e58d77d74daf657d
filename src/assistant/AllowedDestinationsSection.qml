pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Assistant

// The destinations the user allowed, each with a way to withdraw it. Shows nothing at all while
// none is allowed.
ColumnLayout {
    id: section

    required property AllowedDestinationsModel destinations

    objectName: "allowedDestinationsSection"
    visible: destinations.count > 0
    spacing: 6

    Label {
        objectName: "allowedDestinationsHeader"
        text: section.destinations.header
        font.bold: true
    }

    Repeater {
        model: section.destinations

        delegate: RowLayout {
            id: row

            required property int index
            required property string label
            required property string key

            objectName: "allowedDestination-" + key
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: row.label
                font.pixelSize: 11
                font.family: "monospace"
                elide: Text.ElideMiddle
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
            }
            Button {
                objectName: "withdrawButton"
                text: qsTr("Withdraw")
                flat: true
                font.pixelSize: 11
                onClicked: section.destinations.withdraw(row.index)
            }
        }
    }
}
