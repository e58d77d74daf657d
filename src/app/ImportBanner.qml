import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui

// The last failed import across the top of the shell, until it is closed or a later import
// succeeds. Shows nothing while there is no failure.
Item {
    id: root

    required property MainShellModel shell
    readonly property bool shown: shell.importBannerShown

    implicitHeight: shown ? banner.implicitHeight : 0
    clip: true
    visible: shown || heightAnimation.running

    Behavior on implicitHeight  {
        enabled: !Brand.reduceMotion
        NumberAnimation {
            id: heightAnimation
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    Rectangle {
        id: banner
        width: parent.width
        implicitHeight: row.implicitHeight + 32
        opacity: root.shown ? 1 : 0
        Behavior on opacity  {
            enabled: !Brand.reduceMotion
            NumberAnimation {
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }
        radius: 10
        color: Brand.color.surface
        border.width: 1
        border.color: Qt.rgba(Brand.color.destructive.r, Brand.color.destructive.g, Brand.color.destructive.b, 0.4)

        Accessible.role: Accessible.Grouping

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Brand.spacing.md
            spacing: Brand.spacing.sm

            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle.fill"
                size: 18
                color: Brand.color.destructive
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Brand.spacing.xs

                Text {
                    objectName: "importBannerTitle"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: root.shell.importBannerTitle
                    font.pixelSize: Brand.type.callout
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    objectName: "importBannerMessage"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: root.shell.importBannerMessage
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
                TextEdit {
                    id: detail
                    objectName: "importBannerDetail"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    visible: text.length > 0
                    text: root.shell.importBannerDetail
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    // At most three lines; the whole detail stays in the tooltip.
                    clip: true
                    Layout.maximumHeight: Math.ceil(detailMetrics.lineSpacing * 3)
                    FontMetrics {
                        id: detailMetrics
                        font: detail.font
                    }
                    HoverHandler {
                        id: detailHover
                    }
                    ToolTip.visible: detailHover.hovered
                    ToolTip.text: text
                }
            }

            Item {
                Layout.minimumWidth: 8
            }

            ToolButton {
                objectName: "importBannerClose"
                Layout.alignment: Qt.AlignTop
                padding: Brand.spacing.xs
                flat: true
                Accessible.name: qsTr("Close message")
                contentItem: SymbolIcon {
                    name: "xmark"
                    size: 12
                    lineWidth: 2.5
                    color: Brand.color.secondary
                }
                onClicked: root.shell.dismissImportError()
            }
        }
    }
}
