import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Autocut

// How a finished run ended: a symbol, a title, a detail and, for a failure, the technical text.
Rectangle {
    id: root

    // {systemImage, tint (a BannerTint), title, detail, mono, code}
    required property var banner

    implicitHeight: row.implicitHeight + 32
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Brand.color.border
    Accessible.role: Accessible.StaticText
    //: The status banner read aloud: its title, then its detail
    Accessible.name: qsTr("%1. %2").arg(root.banner.title).arg(root.banner.detail)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm
        SymbolIcon {
            objectName: "statusBanner.symbol"
            Layout.alignment: Qt.AlignTop
            name: root.banner.systemImage
            size: 18
            color: root.banner.tint === BannerTint.Destructive ? Brand.color.destructive : root.banner.tint === BannerTint.Secondary ? Brand.color.secondary : Brand.color.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Text {
                Layout.fillWidth: true
                text: root.banner.title
                font.pixelSize: Brand.type.callout
                font.weight: Font.DemiBold
                color: Brand.color.ink
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: root.banner.detail
                font.pixelSize: Brand.type.footnote
                font.family: root.banner.mono ? "monospace" : Qt.application.font.family
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
            TextEdit {
                Layout.fillWidth: true
                visible: root.banner.code.length > 0
                text: root.banner.code
                readOnly: true
                selectByMouse: true
                font.pixelSize: Brand.type.caption
                font.family: "monospace"
                color: Brand.color.secondary
                wrapMode: Text.WrapAnywhere
            }
        }
    }
}
