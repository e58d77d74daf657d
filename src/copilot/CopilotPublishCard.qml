pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Copilot

// The Copilot's publish phase: progress, the youtube.md preview with the thumbnail choice, the
// result, the failure, or a short note; Skip while the phase can still be skipped.
CopilotCard {
    id: card

    required property CopilotPanelViewModel panel
    // The phase shown; the card is only made while it exists.
    required property CopilotPublishModel publish
    // "Done": the owner resets the phase and tears it down.
    signal done

    objectName: "publishCard"

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        CopilotSymbol {
            name: "paperplane.fill"
            size: 14
            color: Brand.color.accent
        }
        Text {
            text: qsTr("Publish")
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
        Item {
            Layout.fillWidth: true
        }
        CopilotButton {
            objectName: "publishSkip"
            visible: card.panel.publishCard.skipShown
            small: true
            text: qsTr("Skip")
            onClicked: card.publish.skip()
        }
    }

    // Failed: the note of the Copilot's publish context and a retry.
    ColumnLayout {
        objectName: "publishFailedBody"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.Failure
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        Text {
            Layout.fillWidth: true
            text: card.panel.publishCard.failure.headline
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.destructive
        }
        Text {
            Layout.fillWidth: true
            text: card.panel.publishCard.failure.nextStep
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.caption
            color: Brand.color.ink
        }
        TextEdit {
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.publishCard.failure.detail
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            CopilotButton {
                objectName: "publishRetry"
                text: qsTr("Try again")
                tinted: true
                enabled: !card.panel.publishCard.busy
                onClicked: card.publish.startRetry()
            }
        }
    }

    Text {
        objectName: "publishReady"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.Ready
        Layout.fillWidth: true
        text: qsTr("Publish phase ready.")
        font.pixelSize: Brand.type.footnote
        color: Brand.color.secondary
    }
    Text {
        objectName: "publishHint"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.NotApproved || card.panel.publishCard.body === CopilotPanelViewModel.Body.Skipped
        Layout.fillWidth: true
        text: card.panel.publishCard.body === CopilotPanelViewModel.Body.Skipped ? qsTr("Publish skipped.") : qsTr("Available only after approval. Chapters live on the cut timeline.")
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }

    // Generating or saving.
    ColumnLayout {
        objectName: "publishProgress"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.Progress
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Spinner {
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                Layout.fillWidth: true
                text: card.panel.publishCard.progressText
                wrapMode: Text.Wrap
                font.pixelSize: Brand.type.footnote
                color: Brand.color.ink
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            CopilotButton {
                objectName: "publishCancel"
                small: true
                text: qsTr("Cancel")
                onClicked: card.publish.cancel()
            }
        }
    }

    // Waiting for the user's thumbnail.
    ColumnLayout {
        objectName: "publishConfirmBody"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.Confirm
        Layout.fillWidth: true
        spacing: Brand.spacing.sm

        ColumnLayout {
            objectName: "youtubePreview"
            visible: card.publish.youtubeMarkdownPreview.length > 0
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Text {
                text: qsTr("Preview of %1:").arg(EditFileNames.youtubeMd)
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            Rectangle {
                Layout.fillWidth: true
                // The whole text scrolls inside; the card stays bounded.
                Layout.preferredHeight: Math.min(180, previewText.implicitHeight + 8)
                color: Brand.color.background
                radius: Brand.radius.sm
                border.width: 1
                border.color: Brand.color.border
                clip: true
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.xs
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    TextEdit {
                        id: previewText
                        width: parent.width
                        text: card.publish.youtubeMarkdownPreview
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption2
                        color: Brand.color.ink
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "thumbnailChoice"
            visible: card.panel.publishCard.candidates.count > 0
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Text {
                Layout.fillWidth: true
                text: qsTr("Choose a thumbnail: click the best one (you choose, not the AI):")
                wrapMode: Text.Wrap
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            // The pictures wrap onto further rows rather than run past the panel's edge, where a
            // third candidate would go unseen; in a narrow panel they shrink to two a row.
            Flow {
                id: candidateRow
                objectName: "candidateRow"
                Layout.fillWidth: true
                spacing: Brand.spacing.md
                readonly property real tileWidth: Math.min(168, Math.floor((width - spacing) / 2))
                Repeater {
                    model: card.panel.publishCard.candidates
                    Button {
                        id: candidate
                        required property string path
                        required property url url
                        required property string caption
                        required property string accessibleName
                        required property int index
                        objectName: "candidate_" + index
                        enabled: !card.panel.publishCard.busy
                        padding: 0
                        focusPolicy: Qt.StrongFocus
                        background: Rectangle {
                            color: "transparent"
                            radius: Brand.radius.sm
                            border.width: candidate.visualFocus ? 2 : 0
                            border.color: Brand.color.ink
                        }
                        Accessible.name: accessibleName
                        Keys.onReturnPressed: candidate.clicked()
                        Keys.onEnterPressed: candidate.clicked()
                        onClicked: card.publish.startConfirmImage(candidate.path)
                        contentItem: Column {
                            spacing: Brand.spacing.xs
                            Rectangle {
                                width: candidateRow.tileWidth
                                height: candidateRow.tileWidth * 9 / 16
                                radius: Brand.radius.sm
                                color: "transparent"
                                border.width: 1
                                border.color: Brand.color.border
                                Image {
                                    objectName: "candidatePicture"
                                    // An unreadable file leaves only the caption.
                                    onStatusChanged: parent.visible = status !== Image.Error
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    source: candidate.url
                                    asynchronous: true
                                    cache: false
                                    fillMode: Image.PreserveAspectFit
                                    sourceSize.width: 336
                                }
                            }
                            Text {
                                objectName: "candidateCaption"
                                width: candidateRow.tileWidth
                                text: candidate.caption
                                elide: Text.ElideMiddle
                                font.family: "monospace"
                                font.pixelSize: Brand.type.caption2
                                color: Brand.color.secondary
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            visible: card.panel.publishCard.candidates.count === 0
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Text {
                Layout.fillWidth: true
                text: qsTr("No thumbnail candidate: the prompt is in %1.").arg(EditFileNames.youtubeMd)
                wrapMode: Text.Wrap
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            RowLayout {
                Layout.fillWidth: true
                Item {
                    Layout.fillWidth: true
                }
                CopilotButton {
                    objectName: "publishConfirmDone"
                    text: qsTr("Done")
                    prominent: true
                    onClicked: card.done()
                }
            }
        }
    }

    // Finished.
    ColumnLayout {
        objectName: "publishDoneBody"
        visible: card.panel.publishCard.body === CopilotPanelViewModel.Body.Done
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        RowLayout {
            spacing: Brand.spacing.sm
            CopilotSymbol {
                name: "checkmark.circle.fill"
                size: 14
                color: Brand.color.accent
            }
            Text {
                objectName: "publishDoneTitle"
                text: card.panel.publishCard.doneTitle
                font.pixelSize: Brand.type.footnote
                font.weight: Font.Medium
                color: Brand.color.ink
            }
        }
        Text {
            Layout.fillWidth: true
            visible: card.publish.producedYoutubeMD.length > 0
            text: card.publish.producedYoutubeMD
            maximumLineCount: 2
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideMiddle
            font.family: "monospace"
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
        }
        Text {
            objectName: "publishDoneNote"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.publishCard.doneNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
        Text {
            objectName: "savedThumbnailLine"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.panel.publishCard.savedThumbnailLine
            elide: Text.ElideMiddle
            font.family: "monospace"
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            CopilotButton {
                objectName: "publishDone"
                text: qsTr("Done")
                prominent: true
                onClicked: card.done()
            }
        }
    }
}
