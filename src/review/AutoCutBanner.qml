pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Autocut
import Lumvarde.Review

// The card about the project's automatic cut at the top of the review column: waiting, running,
// landed, failed, or the offer to start one, with the vision check's row below. Takes no space
// when there is nothing to say.
Item {
    id: root

    required property ReviewSession session
    property AutoCutBannerModel model: AutoCutBannerModel {
        session: root.session
    }

    implicitWidth: 520
    implicitHeight: root.model.card === AutoCutBannerModel.Card.Waiting ? waiting.implicitHeight : root.model.card === AutoCutBannerModel.Card.Boxed ? boxed.implicitHeight : 0
    visible: root.model.card !== AutoCutBannerModel.Card.None

    component BorderedButton: Button {
        id: bordered
        leftPadding: Brand.spacing.snug
        rightPadding: Brand.spacing.snug
        property bool prominent: false
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        contentItem: Text {
            text: bordered.text
            font.pixelSize: Brand.type.body
            color: bordered.prominent ? Brand.color.accentForeground : Brand.color.accentText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            implicitWidth: 72
            radius: 6
            color: bordered.prominent ? Brand.color.accent : bordered.down ? Brand.color.border : Brand.color.background
            border.width: bordered.prominent ? 0 : 1
            border.color: Brand.color.border
            FocusRing {
                target: bordered
                visible: bordered.visualFocus
            }
        }
    }

    AutoCutWaitingCard {
        id: waiting
        objectName: "autoCutBanner.waiting"
        width: root.width
        visible: root.model.card === AutoCutBannerModel.Card.Waiting
        card: root.model.waitingCard
        onFixRequested: root.model.performWaitingFix()
    }

    Rectangle {
        id: boxed
        objectName: "autoCutBanner.card"
        width: root.width
        visible: root.model.card === AutoCutBannerModel.Card.Boxed
        implicitHeight: boxColumn.implicitHeight + 32
        radius: 10
        color: Brand.color.surface
        border.width: 1
        border.color: Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.4)

        ColumnLayout {
            id: boxColumn
            anchors.fill: parent
            anchors.margins: Brand.spacing.md
            spacing: Brand.spacing.sm

            // Running.
            RowLayout {
                objectName: "autoCutBanner.running"
                visible: root.model.content === AutoCutBannerModel.Content.Running
                Layout.fillWidth: true
                spacing: Brand.spacing.md
                Spinner {
                    objectName: "autoCutBanner.wheel"
                    implicitWidth: 16
                    implicitHeight: 16
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.hair
                    Text {
                        text: qsTr("Auto-cut is running")
                        font.pixelSize: Brand.type.body
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        objectName: "autoCutBanner.runningText"
                        Layout.fillWidth: true
                        text: root.model.runningText
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                }
                BorderedButton {
                    objectName: "autoCutBanner.cancel"
                    text: qsTr("Cancel")
                    onClicked: root.model.cancelRun()
                }
            }

            // Landed.
            ColumnLayout {
                objectName: "autoCutBanner.landed"
                visible: root.model.content === AutoCutBannerModel.Content.Landed
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                RowLayout {
                    spacing: Brand.spacing.sm
                    SymbolIcon {
                        name: "checkmark.circle.fill"
                        size: 14
                        color: "#2e9d4f"
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "autoCutBanner.landedHeadline"
                        text: root.model.landedHeadline
                        font.pixelSize: Brand.type.body
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                }
                Text {
                    visible: root.model.landedPointsAbove
                    Layout.fillWidth: true
                    text: qsTr("See the warning above the Approve button.")
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    wrapMode: Text.WordWrap
                }
                Repeater {
                    model: root.model.landedLines
                    delegate: Text {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                    }
                }
                BorderedButton {
                    objectName: "autoCutBanner.rerun"
                    text: root.model.rerunTitle
                    onClicked: root.model.startAutoCut()
                }
            }

            // Failed.
            ColumnLayout {
                objectName: "autoCutBanner.failed"
                visible: root.model.content === AutoCutBannerModel.Content.Failed
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                RowLayout {
                    spacing: Brand.spacing.sm
                    SymbolIcon {
                        name: "exclamationmark.triangle.fill"
                        size: 14
                        color: Brand.color.destructive
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "autoCutBanner.failedTitle"
                        text: root.model.failedTitle
                        font.pixelSize: Brand.type.body
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: root.model.failedNextStep
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    visible: root.model.failedDetail.length > 0
                    Layout.fillWidth: true
                    text: root.model.failedDetail
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WordWrap
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                }
                BorderedButton {
                    objectName: "autoCutBanner.tryAgain"
                    prominent: true
                    text: qsTr("Try again")
                    onClicked: root.model.startAutoCut()
                }
            }

            // Idle: the offer to start a run.
            ColumnLayout {
                objectName: "autoCutBanner.idle"
                visible: root.model.content === AutoCutBannerModel.Content.Idle
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.sm
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "bolt.fill"
                        size: 18
                        color: Brand.color.accent
                        Accessible.ignored: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Brand.spacing.hair
                        Text {
                            text: qsTr("Auto-Cut")
                            font.pixelSize: Brand.type.callout
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Cuts automatically and stops at approval. You approve.")
                            font.pixelSize: Brand.type.footnote
                            color: Brand.color.secondary
                            wrapMode: Text.WordWrap
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }
                    BorderedButton {
                        objectName: "autoCutBanner.start"
                        Layout.alignment: Qt.AlignTop
                        prominent: true
                        text: qsTr("Start auto-cut")
                        Accessible.description: qsTr("Cuts again automatically and then jumps to approval.")
                        onClicked: root.model.startAutoCut()
                    }
                }
                RowLayout {
                    Layout.leftMargin: 34
                    spacing: Brand.spacing.xs
                    SymbolIcon {
                        name: "eye.slash"
                        size: 12
                        color: Brand.color.secondary
                        Accessible.ignored: true
                    }
                    Switch {
                        id: skipSwitch
                        objectName: "autoCutBanner.skipJudge"
                        checked: root.model.skipJudge
                        onToggled: root.model.skipJudge = checked
                        scale: 0.7
                        Accessible.name: qsTr("Skip the vision judge during auto-cut")
                        HoverHandler {
                            id: skipHover
                        }
                        ToolTip.visible: skipHover.hovered
                        ToolTip.text: qsTr("The vision judge is a visual second check of the cuts using image AI. Skipping makes auto-cut faster but less thorough.")
                    }
                    Text {
                        text: qsTr("Skip vision judge")
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                }
            }

            // The vision check of the run.
            RowLayout {
                objectName: "autoCutBanner.vision"
                visible: root.model.visionRow !== AutoCutBannerModel.VisionRow.None
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: root.model.visionRow === AutoCutBannerModel.VisionRow.Receipt ? "eye" : "eye.slash"
                    size: 11
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "autoCutBanner.visionText"
                    Layout.fillWidth: true
                    text: root.model.visionText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    wrapMode: Text.WordWrap
                }
                BorderedButton {
                    objectName: "autoCutBanner.visionFix"
                    visible: root.model.visionRow === AutoCutBannerModel.VisionRow.Notice
                    text: root.model.visionFixLabel
                    onClicked: root.model.performVisionFix()
                }
            }
        }
    }
}
