import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Readiness

// The strip along the top of the main shell that names the first problem keeping this computer
// from cutting, with its fix. It takes no space while there is none.
Rectangle {
    id: root
    objectName: "readiness.banner"

    required property ReadinessBannerModel banner

    visible: banner.shown
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    color: Brand.color.surface
    Accessible.role: Accessible.Grouping
    Accessible.name: banner.text

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Brand.color.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Brand.spacing.md
        anchors.rightMargin: Brand.spacing.md
        anchors.topMargin: Brand.spacing.sm
        anchors.bottomMargin: Brand.spacing.sm
        spacing: Brand.spacing.sm

        SymbolIcon {
            objectName: "bannerSymbol"
            name: root.banner.symbol
            size: 16
            lineWidth: 1.5
            color: Brand.color.accent
        }
        Label {
            id: line
            objectName: "bannerText"
            Layout.fillWidth: true
            text: root.banner.text
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
            HoverHandler {
                id: hover
            }
            ToolTip.visible: hover.hovered && line.truncated
            ToolTip.text: line.text
        }
        PrimaryButton {
            objectName: "bannerFix"
            Layout.leftMargin: Brand.spacing.sm
            visible: root.banner.hasFix
            text: root.banner.fixLabel
            onClicked: root.banner.fix()
        }
    }
}
