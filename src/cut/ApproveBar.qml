pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// The card through which the cut is approved and feedback on it is left. It only shows the model:
// which controls are enabled, the button's label and the progress text all come from it.
Rectangle {
    id: root

    required property ApproveModel model

    readonly property bool approving: model.state === ApproveModel.Approving
    readonly property bool sendingFeedback: model.state === ApproveModel.SubmittingFeedback
    readonly property bool failed: model.state === ApproveModel.Failed

    implicitWidth: 520
    implicitHeight: card.implicitHeight + 32
    color: Brand.color.surface
    radius: 10
    border.width: 1
    border.color: model.approvedOnDisk ? Brand.color.accent : Brand.color.border

    // A small progress row: spinner and text.
    component ProgressRow: RowLayout {
        property alias text: label.text
        spacing: Brand.spacing.sm
        Spinner {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Text {
            id: label
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    // A bordered button in the brand tint.
    component BorderedButton: Button {
        id: bordered
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        contentItem: Text {
            text: bordered.text
            font.pixelSize: Brand.type.body
            color: Brand.color.accentText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            implicitWidth: 72
            radius: 6
            color: bordered.down ? Brand.color.border : Brand.color.background
            border.width: 1
            border.color: Brand.color.border
            FocusRing {
                target: bordered
                visible: bordered.visualFocus
            }
        }
    }

    ColumnLayout {
        id: card
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        // Status row: where the approval stands, and the approve control.
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.md

            RowLayout {
                objectName: "statusLabel"
                spacing: Brand.spacing.sm

                Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    Layout.alignment: Qt.AlignVCenter

                    // The approval seal.
                    Rectangle {
                        visible: root.model.approvedOnDisk
                        anchors.fill: parent
                        radius: width / 2
                        color: Brand.color.accent
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "checkmark"
                            size: 12
                            color: Brand.color.accentForeground
                        }
                    }
                    // The lock.
                    Item {
                        visible: !root.model.approvedOnDisk
                        anchors.centerIn: parent
                        width: 12
                        height: 15
                        Rectangle {
                            x: 2
                            y: 0
                            width: 8
                            height: 10
                            radius: 4
                            color: "transparent"
                            border.width: 2
                            border.color: Brand.color.secondary
                        }
                        Rectangle {
                            y: 6
                            width: 12
                            height: 9
                            radius: 2
                            color: Brand.color.secondary
                        }
                    }
                }

                ColumnLayout {
                    spacing: Brand.spacing.xs
                    Text {
                        objectName: "statusTitle"
                        text: root.model.approvedOnDisk ? qsTr("Approved") : qsTr("Not approved yet")
                        font.pixelSize: Brand.type.headline
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        objectName: "statusDetail"
                        visible: !root.model.approvedOnDisk || root.model.approvedBy.length > 0
                        text: root.model.approvedOnDisk ? qsTr("by %1 · Render & Export unlocked").arg(root.model.approvedBy) : qsTr("Render and export stay locked until you approve the cut.")
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }

            Item {
                Layout.fillWidth: true
            }

            ProgressRow {
                objectName: "approveProgress"
                visible: root.approving
                text: root.model.progressText
            }

            PrimaryButton {
                objectName: "approveButton"
                visible: !root.approving && !root.model.approvedOnDisk
                text: root.model.approveLabel
                enabled: root.model.approveEnabled
                onClicked: root.model.approveFromBar()
            }
            BorderedButton {
                objectName: "approveButton"
                visible: !root.approving && root.model.approvedOnDisk
                text: root.model.approveLabel
                enabled: root.model.approveEnabled
                onClicked: root.model.approveFromBar()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        // Feedback section.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            Text {
                text: qsTr("Feedback").toUpperCase()
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }

            TextArea {
                objectName: "feedbackField"
                Layout.fillWidth: true
                // Between two and five lines.
                Layout.minimumHeight: 2 * font.pixelSize * 1.4 + 16
                Layout.maximumHeight: 5 * font.pixelSize * 1.4 + 16
                Layout.preferredHeight: Math.min(Math.max(contentHeight + 16, Layout.minimumHeight), Layout.maximumHeight)
                placeholderText: qsTr("What should be different about the cut?")
                text: root.model.feedbackDraft
                onTextChanged: root.model.feedbackDraft = text
                enabled: root.model.feedbackEnabled
                wrapMode: TextEdit.Wrap
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
                placeholderTextColor: Brand.color.secondary
                padding: Brand.spacing.sm
                background: Rectangle {
                    radius: 6
                    color: Brand.color.background
                    border.width: 1
                    border.color: Brand.color.border
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Item {
                    Layout.fillWidth: true
                }
                ProgressRow {
                    objectName: "feedbackProgress"
                    visible: root.sendingFeedback
                    text: root.model.progressText
                }
                BorderedButton {
                    objectName: "sendButton"
                    visible: !root.sendingFeedback
                    text: qsTr("Send")
                    enabled: root.model.sendEnabled
                    onClicked: root.model.sendFeedbackFromBar()
                }
            }
        }

        // The failure, under the feedback section, until a later call replaces it.
        RowLayout {
            objectName: "failureNote"
            visible: root.failed && root.model.failure.shown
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
    }
}
