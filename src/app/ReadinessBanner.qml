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
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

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
            font.pixelSize: 13
            color: Brand.color.ink
            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered && line.truncated
            ToolTip.text: line.text
        }
        PrimaryButton {
            objectName: "bannerFix"
            Layout.leftMargin: 8
            visible: root.banner.hasFix
            text: root.banner.fixLabel
            onClicked: root.banner.fix()
        }
    }
}
