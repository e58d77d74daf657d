import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Publish

// Creates youtube.md for the approved cut: the run's progress, the produced file, the warnings and
// the note of the copy request, a failure, and the approval gate.
ColumnLayout {
    id: root

    // The project's YouTubeAssetsModel.
    required property YouTubeAssetsModel model
    property bool isApproved: false
    // Whether somebody handles jumpToApprove.
    property bool hasJumpToApprove: false
    readonly property YouTubeAssetsViewModel assets: viewModel

    signal jumpToApprove
    // A run has produced youtube.md.
    signal produced

    spacing: Brand.spacing.md

    YouTubeAssetsViewModel {
        id: viewModel
        model: root.model
        onProduced: root.produced()
    }

    Text {
        text: qsTr("Assets").toUpperCase()
        font.pixelSize: Brand.type.footnote
        font.weight: Font.DemiBold
        color: Brand.color.secondary
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("Creates %1 with chapters (on the cut timeline), copy suggestions, and a thumbnail prompt for the series. Works without an assistant too: the chapters then come from the cut, and the title, description and tags are placeholders to replace.").arg(EditFileNames.youtubeMd)
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.footnote
        color: Brand.color.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Brand.color.border
    }

    // State content.
    ColumnLayout {
        objectName: "assetsProgress"
        Layout.fillWidth: true
        visible: viewModel.generating
        spacing: Brand.spacing.sm
        RowLayout {
            spacing: Brand.spacing.sm
            Spinner {
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                text: qsTr("Creating %1…").arg(EditFileNames.youtubeMd)
                font.pixelSize: Brand.type.body
                font.weight: Font.Medium
                color: Brand.color.ink
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "assetsPercent"
                text: viewModel.percentText
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.secondary
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 100
            value: viewModel.progressValue
        }
        Text {
            objectName: "assetsMessage"
            Layout.fillWidth: true
            visible: root.model.message.length > 0
            text: root.model.message
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
    }
    RowLayout {
        objectName: "assetsResult"
        Layout.fillWidth: true
        visible: viewModel.showResult
        spacing: Brand.spacing.md
        // One symbol each: a drawn symbol is not drawn again when its name changes.
        SymbolIcon {
            visible: !viewModel.resultStale
            name: "checkmark.circle.fill"
            size: 22
            color: Brand.color.accent
        }
        SymbolIcon {
            objectName: "assetsStaleSymbol"
            visible: viewModel.resultStale
            name: "exclamationmark.triangle.fill"
            size: 22
            color: Brand.color.destructive
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            // A youtube.md older than the cut keeps chapters and texts of an earlier one.
            Text {
                objectName: "assetsResultTitle"
                text: viewModel.resultStale ? qsTr("Made for an earlier cut") : qsTr("Done")
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
            Text {
                objectName: "assetsFileName"
                Layout.fillWidth: true
                text: viewModel.resultFileName
                elide: Text.ElideMiddle
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.secondary
            }
        }
        SymbolButton {
            objectName: "assetsReveal"
            symbol: "folder"
            text: qsTr("Show in Files")
            onClicked: viewModel.revealResult()
        }
    }
    WarningsSection {
        objectName: "assetsWarnings"
        Layout.fillWidth: true
        warnings: viewModel.warningsToShow
    }
    AssistantRunNoteRow {
        objectName: "assetsRunNote"
        Layout.fillWidth: true
        visible: viewModel.showRunNote
        note: root.model.runNote
    }

    // Footer.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        EngineFailureNote {
            objectName: "assetsFailure"
            Layout.fillWidth: true
            visible: viewModel.failure.shown
            presentation: viewModel.failure
        }
        RowLayout {
            objectName: "assetsNotApproved"
            Layout.fillWidth: true
            visible: viewModel.notApprovedLine
            spacing: Brand.spacing.xs
            SymbolIcon {
                name: "lock.fill"
                size: 11
                lineWidth: 1.5
                color: Brand.color.destructive
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("The cut is not approved: please approve it first.")
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                font.pixelSize: Brand.type.caption
                color: Brand.color.destructive
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            GateCallout {
                objectName: "assetsGate"
                visible: !root.isApproved
                //: Reason of the approval callout
                reason: qsTr("Approve first")
                //: Action of the approval callout
                actionLabel: qsTr("Go to approval")
                hasAction: root.hasJumpToApprove
                //: Accessibility hint of the approval callout's action
                actionAccessibilityHint: qsTr("jumps to approval")
                lineLimit: 2
                onTriggered: root.jumpToApprove()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "assetsCancel"
                visible: viewModel.generating
                text: qsTr("Cancel")
                onClicked: viewModel.cancel()
            }
            PrimaryButton {
                objectName: "assetsGenerate"
                symbol: "doc.text"
                visible: !viewModel.generating
                enabled: root.isApproved
                text: viewModel.generateButtonTitle
                onClicked: viewModel.generate()
            }
        }
    }
}
