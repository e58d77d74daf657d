pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Export

// The optional enhanced version of the approved cut: its options, the music-bed file, the running
// step and the produced file. It keeps nothing of its own; every control writes the model.
Rectangle {
    id: root

    required property EnhanceModel model
    property bool isApproved: false
    property string sourceBlockReason: ""
    // Whether the workspace handles jumpToApprove; without it the callout offers no button.
    property bool canJumpToApprove: false

    signal jumpToApprove
    signal produced

    EnhancePanePresenter {
        id: pane
        model: root.model
        isApproved: root.isApproved
        sourceBlockReason: root.sourceBlockReason
        canJumpToApprove: root.canJumpToApprove
        onProduced: root.produced()
    }

    Component.onCompleted: pane.loadBedSettings()
    onVisibleChanged: if (visible)
        pane.loadBedSettings()

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 2 * Brand.spacing.md
    color: Brand.color.surface
    radius: Brand.radius.md
    border.width: 1
    border.color: Brand.color.border
    clip: true

    component OptionSwitch: RowLayout {
        id: option
        property string title
        property string caption
        property alias checked: toggle.checked
        signal toggled(bool on)
        Layout.fillWidth: true
        // Nested layouts stretch by default; an option keeps its own height.
        Layout.fillHeight: false
        spacing: Brand.spacing.sm
        Switch {
            id: toggle
            objectName: option.objectName + "Switch"
            Accessible.name: option.title
            Accessible.description: option.caption
            onToggled: option.toggled(checked)
        }
        ColumnLayout {
            // Wrapping texts ask for a typical width rather than their one-line width; the row gives
            // them what the switch leaves.
            Layout.fillWidth: true
            Layout.preferredWidth: 360
            spacing: Brand.spacing.hair
            opacity: option.enabled ? 1 : 0.5
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: option.title
                font.pixelSize: Brand.type.body
                font.weight: Font.Medium
                color: Brand.color.ink
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: option.caption
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
        }
    }

    FileDialog {
        id: bedDialog
        title: qsTr("Choose music file")
        acceptLabel: qsTr("Choose")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Audio files (*.mp3 *.m4a *.aac *.wav *.aiff *.flac *.ogg)")]
        onAccepted: pane.chooseBedFile(selectedFile)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        RowLayout {
            objectName: "header"
            Layout.fillHeight: false
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Text {
                text: qsTr("Optional: never blocks the flow")
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            ToolButton {
                id: info
                objectName: "infoButton"
                contentItem: SymbolIcon {
                    name: "info.circle"
                    size: 14
                    color: Brand.color.secondary
                }
                ToolTip.visible: hovered || activeFocus
                ToolTip.text: qsTr("What does Enhance produce?")
                Accessible.name: qsTr("What does Enhance produce?")
                onClicked: infoPopup.open()
                Popup {
                    id: infoPopup
                    y: info.height
                    width: 320
                    padding: Brand.spacing.snug
                    contentItem: ColumnLayout {
                        spacing: Brand.spacing.xs
                        Text {
                            text: qsTr("Enhance")
                            font.pixelSize: Brand.type.headline
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                        Text {
                            Layout.preferredWidth: 296
                            wrapMode: Text.WordWrap
                            text: qsTr("Creates an OPTIONAL, enhanced version (%1): long keep spans as a timelapse instead of a cut, optional intro/outro cards, overlays, and a ducked music bed. Leaves the canonical cut (%2) untouched.").arg(EditFileNames.enhanced).arg(EditFileNames.render)
                            font.pixelSize: Brand.type.footnote
                            color: Brand.color.ink
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        ColumnLayout {
            objectName: "options"
            Layout.fillHeight: false
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            OptionSwitch {
                objectName: "timelapse"
                title: qsTr("Timelapse instead of cut")
                caption: qsTr("Long keep spans as a timelapse (instead of cutting them). Switch for the entire enhancement.")
                checked: root.model.timelapseEnabled
                onToggled: on => root.model.timelapseEnabled = on
            }
            RowLayout {
                objectName: "speedRow"
                Layout.fillHeight: false
                visible: root.model.timelapseEnabled
                Layout.leftMargin: Brand.spacing.md
                spacing: Brand.spacing.sm
                Text {
                    text: qsTr("Speed")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
                SpinBox {
                    objectName: "speedStepper"
                    from: 2
                    to: 40
                    stepSize: 1
                    value: pane.speed
                    editable: false
                    textFromValue: (value, locale) => pane.speedText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    Accessible.name: qsTr("Set timelapse speed")
                    Accessible.description: pane.speedText
                    onValueModified: pane.speed = value
                }
            }
            OptionSwitch {
                objectName: "cards"
                enabled: root.model.timelapseEnabled
                title: qsTr("Intro/outro cards")
                caption: qsTr("Shows intro.png and outro.png of the cards folder at the start and the end. Put your own pictures there: Lumvarde does not make them.")
                checked: root.model.cardsEnabled
                onToggled: on => root.model.cardsEnabled = on
            }
            OptionSwitch {
                objectName: "overlays"
                enabled: root.model.timelapseEnabled
                title: qsTr("Overlays")
                caption: qsTr("Graphics laid over the video. This version makes none yet, so the video stays as it is.")
                checked: root.model.overlaysEnabled
                onToggled: on => root.model.overlaysEnabled = on
            }
            OptionSwitch {
                objectName: "music"
                enabled: root.model.timelapseEnabled && pane.hasMusicFile
                title: qsTr("Music bed")
                caption: pane.musicCaption
                checked: root.model.musicEnabled
                onToggled: on => root.model.musicEnabled = on
            }
            RowLayout {
                objectName: "musicFileRow"
                Layout.fillHeight: false
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.md
                spacing: Brand.spacing.sm
                Button {
                    id: musicFileButton
                    objectName: "musicFileButton"
                    enabled: root.model.timelapseEnabled
                    // The window's palette draws a disabled button's text like an enabled one's.
                    opacity: enabled ? 1 : 0.45
                    text: "\u266A " + pane.musicButtonTitle
                    font.pixelSize: Brand.type.footnote
                    Accessible.name: pane.musicButtonTitle
                    onClicked: bedDialog.open()
                }
                Text {
                    objectName: "musicFileText"
                    Layout.fillWidth: true
                    text: pane.musicFileText
                    elide: Text.ElideMiddle
                    // The window's own face where no file name is shown.
                    font.family: pane.hasMusicFile ? "monospace" : musicFileButton.font.family
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
            TextField {
                objectName: "moodField"
                visible: root.model.musicEnabled
                Layout.leftMargin: Brand.spacing.md
                Layout.fillWidth: true
                placeholderText: qsTr("Mood (optional, e.g. calm, driving)")
                text: root.model.musicMood
                font.pixelSize: Brand.type.footnote
                Accessible.name: qsTr("Mood (optional, e.g. calm, driving)")
                onTextEdited: root.model.musicMood = text
            }
            RowLayout {
                objectName: "volumeRow"
                Layout.fillHeight: false
                visible: root.model.musicEnabled
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.md
                spacing: Brand.spacing.sm
                Text {
                    text: qsTr("Music volume (ducking)")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
                Slider {
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0.05
                    to: 0.5
                    value: root.model.bedVolume
                    Accessible.name: qsTr("Set ducking level")
                    Accessible.description: pane.volumeText
                    onMoved: root.model.bedVolume = value
                }
                Text {
                    objectName: "volumeText"
                    text: pane.volumeText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        ColumnLayout {
            objectName: "progressRow"
            Layout.fillHeight: false
            visible: pane.running
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Spinner {
                    running: pane.running
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Text {
                    text: qsTr("Creating %1…").arg(EditFileNames.enhanced)
                    font.pixelSize: Brand.type.body
                    font.weight: Font.Medium
                    color: Brand.color.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "percentText"
                    text: pane.percentText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 100
                value: root.model.run.percent
                Accessible.name: qsTr("Creating %1…").arg(EditFileNames.enhanced)
            }
            Text {
                objectName: "progressMessage"
                visible: root.model.run.message.length > 0
                Layout.fillWidth: true
                text: root.model.run.message
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
        }

        RowLayout {
            objectName: "resultRow"
            Layout.fillHeight: false
            visible: !pane.running && pane.showResult
            Layout.fillWidth: true
            spacing: Brand.spacing.md
            SymbolIcon {
                name: "checkmark"
                size: 22
                color: Brand.color.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                Text {
                    text: qsTr("Done")
                    font.pixelSize: Brand.type.body
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
                Text {
                    objectName: "producedName"
                    Layout.fillWidth: true
                    text: pane.producedName
                    elide: Text.ElideMiddle
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
                // What the run could not do as asked, such as no pause long enough to speed up.
                Text {
                    objectName: "enhanceResultNote"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.model.resultNote
                    wrapMode: Text.Wrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
            Button {
                objectName: "revealButton"
                text: qsTr("Show in Files")
                Accessible.name: qsTr("Show %1 in Files").arg(pane.producedName)
                onClicked: pane.revealProduced()
            }
        }

        ColumnLayout {
            objectName: "footer"
            Layout.fillHeight: false
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            ColumnLayout {
                objectName: "failureNote"
                visible: pane.failureHeadline.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: pane.failureHeadline
                    font.pixelSize: Brand.type.body
                    font.weight: Font.DemiBold
                    color: Brand.color.destructive
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: pane.failureNextStep
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
                TextEdit {
                    visible: pane.failureDetail.length > 0
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    text: pane.failureDetail
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
            Text {
                objectName: "notApprovedNotice"
                visible: pane.notApproved
                Layout.fillWidth: true
                text: "\uD83D\uDD12 " + qsTr("The cut is not approved: please approve it first.")
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Brand.type.caption
                color: Brand.color.destructive
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                GateCallout {
                    objectName: "gateCallout"
                    visible: pane.calloutReason.length > 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.max(1, column.width - enhanceButton.implicitWidth - Brand.spacing.sm)
                    reason: pane.calloutReason
                    lineLimit: pane.calloutLineLimit
                    actionLabel: pane.calloutAction
                    actionAccessibilityHint: pane.calloutHint
                    hasAction: pane.calloutAction.length > 0
                    onTriggered: root.jumpToApprove()
                }
                Item {
                    visible: !pane.calloutReason.length
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    visible: pane.running
                    text: qsTr("Cancel")
                    Accessible.name: qsTr("Cancel enhanced version")
                    onClicked: pane.cancel()
                }
                PrimaryButton {
                    id: enhanceButton
                    objectName: "enhanceButton"
                    visible: !pane.running
                    enabled: pane.startEnabled
                    symbol: "wand.and.stars"
                    text: pane.buttonTitle
                    onClicked: pane.start()
                }
            }
        }
    }
}
