pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// The detected content profile of the cut, a pointer to Keep-More for screencast demos, and the
// override that recomputes the cut with another profile. Every text comes from the model.
Rectangle {
    id: root

    // The cut's audit profile as stored; undefined when the cut does not say.
    property var detected
    property bool keepMoreApplied: false
    required property ContentProfileModel model

    readonly property bool isDetected: model.isDetected(detected)
    readonly property bool failed: model.failure.shown

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 32
    color: Brand.color.surface
    radius: 10
    border.width: 1
    border.color: Brand.color.border
    clip: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm

        // Detected row.
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            SymbolIcon {
                objectName: "detectedGlyph"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Brand.spacing.snug
                name: root.model.detectedGlyph(root.detected)
                size: 15
                lineWidth: 1.6
                color: root.isDetected ? Brand.color.accent : Brand.color.secondary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                RowLayout {
                    spacing: Brand.spacing.xs
                    Text {
                        text: qsTr("Content profile").toUpperCase()
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.Medium
                        color: Brand.color.secondary
                    }
                    ToolButton {
                        id: infoButton
                        objectName: "infoButton"
                        implicitWidth: 18
                        implicitHeight: 18
                        padding: 0
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("What is the content profile?")
                        Accessible.name: qsTr("What is the content profile?")
                        contentItem: SymbolIcon {
                            name: "info.circle"
                            size: 13
                            lineWidth: 1.6
                            color: Brand.color.secondary
                        }
                        background: Item {
                            FocusRing {
                                target: infoButton
                                visible: infoButton.visualFocus
                            }
                        }
                        onClicked: infoPopup.open()

                        Popup {
                            id: infoPopup
                            y: infoButton.height + 4
                            width: 320
                            padding: Brand.spacing.snug
                            contentItem: ColumnLayout {
                                spacing: Brand.spacing.tight
                                Text {
                                    text: qsTr("Content profile")
                                    font.pixelSize: Brand.type.body
                                    font.weight: Font.DemiBold
                                    color: Brand.color.ink
                                }
                                Text {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: Brand.type.caption
                                    color: Brand.color.ink
                                    text: qsTr("Detected automatically from the transcript (edl.audit.content_profile).")
                                }
                                Text {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: Brand.type.caption
                                    color: Brand.color.ink
                                    textFormat: Text.StyledText
                                    text: "<b>" + qsTr("Effect") + "</b> " + qsTr("Screencast demo keeps ambiguous pauses more often. Show context is not dead air.")
                                }
                                Text {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: Brand.type.caption
                                    color: Brand.color.ink
                                    textFormat: Text.StyledText
                                    text: "<b>" + qsTr("Override") + "</b> " + qsTr("Overridable below; “Apply” recomputes the cut with your choice.")
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "detectedLabel"
                    Layout.fillWidth: true
                    text: root.model.detectedLabel(root.detected)
                    font.pixelSize: Brand.type.callout
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
            }
        }

        // Keep-more hint.
        RowLayout {
            objectName: "keepMoreHint"
            Layout.fillWidth: true
            visible: root.model.showsKeepMoreHint(root.detected, root.keepMoreApplied)
            spacing: Brand.spacing.tight
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: "info.circle"
                size: 12
                lineWidth: 1.6
                color: Brand.color.secondary
            }
            Text {
                objectName: "keepMoreHintText"
                Layout.fillWidth: true
                text: qsTr("The standard cut would remove silent demo passages: check Keep-More.")
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }

        // Override row.
        RowLayout {
            spacing: Brand.spacing.md

            ComboBox {
                objectName: "profilePicker"
                implicitContentWidthPolicy: ComboBox.WidestText
                model: root.model.profileTitles
                currentIndex: root.model.selectedIndex
                onActivated: index => root.model.selectedIndex = index
                enabled: !root.model.running
                palette.highlight: Brand.color.accent
                Accessible.name: qsTr("Override profile")
            }
            RowLayout {
                objectName: "progressRow"
                visible: root.model.running
                spacing: Brand.spacing.sm
                Spinner {
                    running: root.model.running
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    objectName: "progressText"
                    text: root.model.progressText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Button {
                id: applyButton
                objectName: "applyButton"
                visible: !root.model.running
                text: qsTr("Apply")
                Accessible.name: text
                onClicked: root.model.applyFromBanner()
                contentItem: Text {
                    text: applyButton.text
                    font.pixelSize: Brand.type.body
                    color: Brand.color.accentText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 28
                    implicitWidth: 72
                    radius: 6
                    color: applyButton.down ? Brand.color.border : Brand.color.background
                    border.width: 1
                    border.color: Brand.color.border
                    FocusRing {
                        target: applyButton
                        visible: applyButton.visualFocus
                    }
                }
            }
        }

        // Error row.
        RowLayout {
            objectName: "failureNote"
            visible: root.failed
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            Text {
                Layout.alignment: Qt.AlignTop
                text: "\u26A0"
                font.pixelSize: Brand.type.footnote
                color: Brand.color.destructive
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                Text {
                    objectName: "failureHeadline"
                    Layout.fillWidth: true
                    text: root.model.failure.headline
                    font.pixelSize: Brand.type.footnote
                    font.weight: Font.DemiBold
                    color: Brand.color.destructive
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "failureNextStep"
                    Layout.fillWidth: true
                    text: root.model.failure.nextStep
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    objectName: "failureDetail"
                    visible: root.model.failure.hasDetail
                    Layout.fillWidth: true
                    text: root.model.failure.detail
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: Brand.type.caption2
                    font.family: "monospace"
                    color: Brand.color.secondary
                    wrapMode: TextEdit.Wrap
                }
            }
        }

        WarningsSection {
            objectName: "warnings"
            Layout.fillWidth: true
            warnings: root.model.stickyNotices
        }
    }
}
