import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The one-time greeting over the first-run gate: a dimmed window and one card with the product
// name, the claim and "Let’s go". Only the button dismisses it; the dim layer swallows clicks.
Item {
    id: root

    signal dismissed

    Rectangle {
        objectName: "welcomeDim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        Accessible.ignored: true
        // Takes the clicks so nothing under the overlay reacts, and does nothing with them.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
    }

    Rectangle {
        id: card
        objectName: "welcomeCard"
        anchors.centerIn: parent
        width: Math.min(520, root.width - 80)
        height: column.implicitHeight + 80
        radius: 16
        color: Qt.rgba(Brand.color.surface.r, Brand.color.surface.g, Brand.color.surface.b, 0.92)
        border.width: 1
        border.color: Brand.color.border
        Accessible.role: Accessible.Dialog
        Accessible.name: Brand.strings.productName

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: Brand.spacing.xl
            spacing: Brand.spacing.lg

            Text {
                Layout.fillWidth: true
                text: Brand.strings.productName
                font.family: Brand.displayFontName
                font.pixelSize: 34
                font.weight: Font.Bold
                color: Brand.color.ink
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 24
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                text: Brand.strings.claim
                font.pixelSize: Brand.type.headline
                color: Brand.color.secondary
                wrapMode: Text.Wrap
            }
            PrimaryButton {
                objectName: "onboarding.welcome.start"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                text: qsTr("Let’s go")
                symbol: "arrow.right"
                font.pixelSize: Brand.type.callout
                font.weight: Font.DemiBold
                onClicked: root.dismissed()
            }
        }
    }
}
