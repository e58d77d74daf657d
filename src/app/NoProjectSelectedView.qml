import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The detail column without a project: the way to the first cut, and the brand's tagline.
Item {
    id: root

    signal importRequested

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Brand.spacing.xl, 460)
        spacing: Brand.spacing.lg

        EmptyStateView {
            Layout.fillWidth: true
            symbol: "film.stack"
            //: Detail empty state title
            title: qsTr("Start with your first cut")
            //: Detail empty state description
            description: qsTr("Import a video or pick an existing project on the left.")

            PrimaryButton {
                objectName: "library.import"
                //: Detail empty state button that opens the import panel
                text: qsTr("Import video…")
                symbol: "plus"
                onClicked: root.importRequested()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Accessible.role: Accessible.StaticText
            Accessible.name: Brand.strings.spokenTagline
            Text {
                Layout.fillWidth: true
                text: Brand.strings.roleLine
                font.family: Brand.displayFontName
                font.pixelSize: Brand.type.title3
                font.weight: Font.Bold
                color: Brand.color.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: Brand.strings.claim
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
