import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Tour

// The set-up gate: what this computer has of what the engine needs, and the way on once every
// required part is there.
Rectangle {
    id: root

    required property PreflightGateModel model

    color: Brand.color.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Brand.spacing.xl, 620)
        spacing: Brand.spacing.md

        BrandWordmark {
            Layout.fillWidth: true
            animateAccent: true
        }

        Text {
            Layout.fillWidth: true
            Layout.topMargin: Brand.spacing.sm
            //: Set-up gate headline
            text: qsTr("Set up Lumvarde")
            font.pixelSize: Brand.type.title2
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            BusyIndicator {
                visible: root.model.running
                running: root.model.running
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                objectName: "gateStatus"
                Layout.fillWidth: true
                text: root.model.statusText
                wrapMode: Text.WordWrap
                font.pixelSize: Brand.type.body
                color: Brand.color.secondary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(checkList.contentHeight + 2 * Brand.spacing.sm, 340)
            visible: root.model.hasResult && checkList.count > 0
            radius: Brand.radius.md
            color: Brand.color.surface
            border.width: 1
            border.color: Brand.color.border

            ListView {
                id: checkList
                objectName: "gateChecks"
                Tour.anchor: TourAnchorID.Preflight
                anchors.fill: parent
                anchors.margins: Brand.spacing.sm
                clip: true
                model: root.model.checks
                spacing: Brand.spacing.hair
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: RowLayout {
                    id: row
                    required property var modelData
                    width: ListView.view.width
                    spacing: Brand.spacing.sm

                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: Brand.spacing.hair
                        size: 14
                        name: row.modelData.ok ? "checkmark"
                                               : (row.modelData.required ? "exclamationmark.triangle.fill" : "exclamationmark.triangle")
                        color: row.modelData.ok ? Brand.color.accent
                                                : (row.modelData.required ? Brand.color.destructive : Brand.color.secondary)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Accessible.role: Accessible.StaticText
                        //: A preflight check read aloud: its title, then what it found
                        Accessible.name: qsTr("%1: %2").arg(row.modelData.title).arg(row.modelData.summary)
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.title
                                font.pixelSize: Brand.type.body
                                color: Brand.color.ink
                                elide: Text.ElideRight
                            }
                            Text {
                                text: row.modelData.summary
                                font.pixelSize: Brand.type.footnote
                                font.weight: row.modelData.required && !row.modelData.ok ? Font.DemiBold : Font.Normal
                                color: row.modelData.required && !row.modelData.ok ? Brand.color.destructive : Brand.color.secondary
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: row.modelData.detail
                            font.pixelSize: Brand.type.caption
                            font.family: "monospace"
                            color: Brand.color.secondary
                            elide: Text.ElideMiddle
                            ToolTip.visible: detailHover.hovered && truncated
                            ToolTip.text: row.modelData.detail
                            HoverHandler { id: detailHover }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Brand.spacing.sm
            spacing: Brand.spacing.sm
            Item { Layout.fillWidth: true }
            Button {
                objectName: "gateCheckAgain"
                //: Set-up gate button that runs the checks again
                text: qsTr("Check again")
                enabled: !root.model.running
                onClicked: root.model.refresh()
            }
            PrimaryButton {
                objectName: "gateContinue"
                Tour.anchor: TourAnchorID.GetStarted
                //: Set-up gate button that finishes set-up
                text: qsTr("Continue")
                enabled: root.model.canContinue
                onClicked: root.model.continueSetup()
            }
        }
    }
}
