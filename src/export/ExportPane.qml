pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Pipeline
import Lumvarde.Export

// The card that turns the approved cut into delivery files: the options of the next export, its
// progress, what it delivered, and the footer with the gates and the export and cancel buttons.
// Every option is a field of the model.
Rectangle {
    id: root

    required property ExportModel model
    property var settings: null
    property bool isApproved: false
    property string sourceBlockReason: ""
    property bool includeMaster: false
    // Why no assistant answers now; empty while one does. The English subtitles need one.
    property string assistantProblem: ""

    signal jumpToApprove
    signal produced
    signal setUpAssistant

    ExportPanePresenter {
        id: pane
        model: root.model
        settings: root.settings
        approved: root.isApproved
        sourceBlockReason: root.sourceBlockReason
        onProduced: root.produced()
    }

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 32
    color: Brand.color.surface
    radius: 10
    border.width: 1
    border.color: Brand.color.border
    clip: true

    component OptionText: ColumnLayout {
        property string title
        property string help
        spacing: Brand.spacing.xs
        // Wrapping texts take the width the row leaves them, not their one-line width.
        Layout.preferredWidth: 1
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: parent.title
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
        }
        Text {
            visible: parent.help.length > 0
            Layout.fillWidth: true
            text: parent.help
            wrapMode: Text.WordWrap
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: column.width
            wrapMode: Text.WordWrap
            text: qsTr("Renders the approved cut to a finished MP4 (CRF 14, −14 LUFS) and exports subtitles (SRT + VTT) on the cut timeline.")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
        }

        RowLayout {
            Layout.fillWidth: true
            OptionText {
                Layout.fillWidth: true
                title: qsTr("Also render a ProRes master")
                help: qsTr("Low-loss .mov for further processing (larger file).")
            }
            Switch {
                objectName: "masterToggle"
                enabled: pane.optionsEnabled
                checked: root.includeMaster
                Accessible.name: qsTr("Also render a ProRes master")
                onToggled: root.includeMaster = checked
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            OptionText {
                Layout.fillWidth: true
                title: qsTr("Loudness")
                help: qsTr("Podcast (−16 LUFS) sounds softer on long streams.")
            }
            ComboBox {
                id: loudnessPicker
                objectName: "loudnessProfilePicker"
                enabled: pane.optionsEnabled
                // Wide enough for the longest choice, not only for the first one drawn.
                implicitContentWidthPolicy: ComboBox.WidestText
                textRole: "text"
                valueRole: "value"
                model: [{
                        "text": qsTr("YouTube (−14 LUFS)"),
                        "value": "youtube"
                    }, {
                        "text": qsTr("Podcast (−16 LUFS + Limiter)"),
                        "value": "podcast"
                    }]
                currentIndex: loudnessPicker.model.findIndex(choice => choice.value === root.model.loudnessProfile)
                onActivated: root.model.loudnessProfile = currentValue
                Accessible.name: qsTr("Loudness")
            }
        }

        RowLayout {
            objectName: "musicBedRow"
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            enabled: pane.optionsEnabled
            Switch {
                objectName: "musicToggle"
                checked: pane.musicBed
                Accessible.name: qsTr("Background music (ducked under the voice)")
                onToggled: pane.musicBed = checked
            }
            OptionText {
                Layout.fillWidth: true
                title: qsTr("Background music (ducked under the voice)")
                help: qsTr("Looped instrumental bed, −14 LUFS; the dry cut is kept as %1.").arg(EditFileNames.dryRender)
            }
            ComboBox {
                id: moodPicker
                objectName: "moodPicker"
                enabled: pane.musicBed
                textRole: "text"
                valueRole: "value"
                model: [{
                        "text": qsTr("Focus"),
                        "value": "focus"
                    }, {
                        "text": qsTr("Calm"),
                        "value": "calm"
                    }, {
                        "text": qsTr("Energetic"),
                        "value": "energetic"
                    }]
                currentIndex: moodPicker.model.findIndex(choice => choice.value === root.model.musicMood)
                onActivated: root.model.musicMood = currentValue
                Accessible.name: qsTr("Mood")
            }
        }

        ColumnLayout {
            objectName: "captionsSection"
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            RowLayout {
                Layout.fillWidth: true
                Switch {
                    objectName: "translateToggle"
                    enabled: pane.optionsEnabled
                    checked: pane.translateEnglish
                    Accessible.name: pane.translateToggleLabel
                    onToggled: pane.translateEnglish = checked
                }
                Text {
                    Layout.fillWidth: true
                    text: pane.translateToggleLabel
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.body
                    color: Brand.color.ink
                }
            }
            // Said before the export starts: without an assistant that answers, no subtitles.
            RowLayout {
                objectName: "translateUnavailable"
                visible: root.assistantProblem.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    objectName: "translateUnavailableText"
                    Layout.fillWidth: true
                    text: qsTr("English subtitles need an assistant. %1").arg(root.assistantProblem)
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
                Button {
                    objectName: "setUpAssistant"
                    text: qsTr("Set up an assistant")
                    onClicked: root.setUpAssistant()
                }
            }
            Button {
                id: advanced
                objectName: "captionsAdvancedDisclosure"
                flat: true
                checkable: true
                text: (checked ? "\u25BE " : "\u25B8 ") + qsTr("Advanced")
                font.pixelSize: Brand.type.footnote
                palette.buttonText: Brand.color.accentText
                Accessible.name: qsTr("Advanced")
            }
            ColumnLayout {
                visible: advanced.checked
                Layout.topMargin: Brand.spacing.xs
                spacing: Brand.spacing.xs
                enabled: pane.optionsEnabled
                CheckBox {
                    text: qsTr("Smooth subtitles")
                    checked: root.model.captionsPolish
                    onToggled: root.model.captionsPolish = checked
                }
                CheckBox {
                    text: qsTr("Apply brand glossary")
                    checked: root.model.captionsGlossary
                    onToggled: root.model.captionsGlossary = checked
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        // Progress of the running step; its times are redrawn once a second.
        ColumnLayout {
            objectName: "progressRow"
            visible: pane.running
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            Timer {
                interval: 1000
                repeat: true
                running: pane.running
                onTriggered: pane.tick()
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Spinner {
                    running: pane.running
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    objectName: "stepLabel"
                    text: pane.stepLabel
                    font.pixelSize: Brand.type.body
                    font.weight: Font.Medium
                    color: Brand.color.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "trailingText"
                    visible: text.length > 0
                    text: pane.trailingText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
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
                value: root.model.render.percent
                palette.dark: Brand.color.accent
            }
            Text {
                objectName: "engineLine"
                visible: text.length > 0
                Layout.fillWidth: true
                text: pane.engineLine
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RowLayout {
                objectName: "stallWarning"
                visible: pane.stallWarning.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.tight
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle"
                    size: 12
                    lineWidth: 1.5
                    color: Brand.color.secondary
                }
                Text {
                    Layout.fillWidth: true
                    text: pane.stallWarning
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
        }

        // What the latest finished export delivered.
        ColumnLayout {
            objectName: "deliveredFiles"
            visible: pane.delivered.shown
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.md
                SymbolIcon {
                    name: "checkmark.circle.fill"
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
                        objectName: "renderedName"
                        Layout.fillWidth: true
                        text: pane.delivered.renderedName
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }
                Button {
                    objectName: "revealRendered"
                    text: qsTr("Show in Files")
                    Accessible.name: qsTr("Show %1 in Files").arg(pane.delivered.renderedName)
                    onClicked: pane.delivered.revealRendered()
                }
            }

            RowLayout {
                objectName: "englishSubtitlesRow"
                visible: pane.delivered.englishSubtitlesName.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                SymbolIcon {
                    name: "captions.bubble.fill"
                    size: 14
                    lineWidth: 1.5
                    color: Brand.color.accent
                }
                Text {
                    objectName: "englishSubtitlesName"
                    Layout.fillWidth: true
                    text: pane.delivered.englishSubtitlesName
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
                Button {
                    objectName: "revealEnglishSubtitles"
                    text: qsTr("Show in Files")
                    font.pixelSize: Brand.type.caption
                    Accessible.name: qsTr("Show %1 in Files").arg(pane.delivered.englishSubtitlesName)
                    onClicked: pane.delivered.revealEnglishSubtitles()
                }
            }

            RowLayout {
                objectName: "brollRow"
                visible: pane.delivered.brollText.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                readonly property color tone: pane.delivered.brollIsWarning ? Brand.color.ink : Brand.color.secondary
                SymbolIcon {
                    objectName: "brollIcon"
                    Layout.alignment: Qt.AlignTop
                    name: pane.delivered.brollIsWarning ? "exclamationmark.triangle" : "film.stack"
                    size: 12
                    lineWidth: 1.5
                    color: parent.tone
                }
                Text {
                    objectName: "brollText"
                    Layout.fillWidth: true
                    text: pane.delivered.brollText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Brand.type.caption
                    color: parent.tone
                }
            }

            RowLayout {
                objectName: "runNote"
                visible: pane.delivered.runNote.length > 0
                Layout.fillWidth: true
                spacing: Brand.spacing.tight
                Accessible.role: Accessible.StaticText
                Accessible.name: pane.delivered.runNote
                SymbolIcon {
                    name: "arrow.triangle.branch"
                    size: 12
                    lineWidth: 1.5
                    color: Brand.color.secondary
                }
                Text {
                    Layout.fillWidth: true
                    text: pane.delivered.runNote
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
            }

            WarningsSection {
                objectName: "warnings"
                Layout.fillWidth: true
                warnings: pane.delivered.warningList
            }
        }

        // Footer: why an export failed or cannot start, and the one action.
        ColumnLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: Brand.spacing.sm

            EngineFailureNote {
                objectName: "failureNote"
                visible: pane.failure.shown
                Layout.fillWidth: true
                presentation: pane.failure
            }
            RowLayout {
                objectName: "notApprovedNotice"
                visible: pane.notApproved
                Layout.fillWidth: true
                spacing: Brand.spacing.tight
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "lock.fill"
                    size: 11
                    lineWidth: 1.5
                    color: Brand.color.destructive
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("The cut isn’t approved: approve it first.")
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.destructive
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm

                GateCallout {
                    objectName: "gateCallout"
                    visible: pane.calloutReason.length > 0
                    Layout.fillWidth: true
                    reason: pane.calloutReason
                    lineLimit: pane.calloutLineLimit
                    //: Gate callout action
                    actionLabel: qsTr("Go to approval")
                    hasAction: pane.calloutHasAction
                    onTriggered: root.jumpToApprove()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    visible: pane.running
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onClicked: root.model.cancel()
                }
                PrimaryButton {
                    objectName: "exportButton"
                    visible: !pane.running
                    enabled: pane.exportEnabled
                    symbol: "square.and.arrow.up"
                    text: pane.exportButtonTitle
                    onClicked: pane.startExport(root.includeMaster)
                }
            }
        }
    }

    DestinationConsentAlert {
        objectName: "consentAlert"
        alert: pane.alert
    }
}
