pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Export

// The card that turns the approved cut into delivery files: the options of the next export, its
// progress, and the export and cancel buttons. Every option is a field of the model.
Rectangle {
    id: root

    required property ExportModel model
    property var settings: null
    property bool isApproved: false
    property string sourceBlockReason: ""
    property bool includeMaster: false

    signal jumpToApprove()
    signal produced()

    ExportPanePresenter {
        id: pane
        model: root.model
        settings: root.settings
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
        spacing: 4
        // Wrapping texts take the width the row leaves them, not their one-line width.
        Layout.preferredWidth: 1
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: parent.title
            font.pixelSize: 13
            color: Brand.color.ink
        }
        Text {
            visible: parent.help.length > 0
            Layout.fillWidth: true
            text: parent.help
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Brand.color.secondary
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: column.width
            wrapMode: Text.WordWrap
            text: qsTr("Renders the approved cut to a finished MP4 (CRF 14, −14 LUFS) and exports subtitles (SRT + VTT) on the cut timeline.")
            font.pixelSize: 12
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
            spacing: 8
            OptionText {
                Layout.fillWidth: true
                title: qsTr("Loudness")
                help: qsTr("Podcast (−16 LUFS) sounds softer on long streams.")
            }
            ComboBox {
                objectName: "loudnessProfilePicker"
                enabled: pane.optionsEnabled
                textRole: "text"
                valueRole: "value"
                model: [{ text: qsTr("YouTube (−14 LUFS)"), value: "youtube" },
                        { text: qsTr("Podcast (−16 LUFS + Limiter)"), value: "podcast" }]
                currentIndex: ["youtube", "podcast"].indexOf(root.model.loudnessProfile)
                onActivated: root.model.loudnessProfile = currentValue
                Accessible.name: qsTr("Loudness")
            }
        }

        RowLayout {
            objectName: "musicBedRow"
            Layout.fillWidth: true
            spacing: 8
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
                help: qsTr("Looped instrumental bed, −14 LUFS; the dry cut is kept as render.dry.mp4.")
            }
            ComboBox {
                objectName: "moodPicker"
                enabled: pane.musicBed
                textRole: "text"
                valueRole: "value"
                model: [{ text: qsTr("Focus"), value: "focus" }, { text: qsTr("Calm"), value: "calm" },
                        { text: qsTr("Energetic"), value: "energetic" }]
                currentIndex: ["focus", "calm", "energetic"].indexOf(root.model.musicMood)
                onActivated: root.model.musicMood = currentValue
                Accessible.name: qsTr("Mood")
            }
        }

        ColumnLayout {
            objectName: "captionsSection"
            Layout.fillWidth: true
            spacing: 4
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
                    font.pixelSize: 13
                    color: Brand.color.ink
                }
            }
            Button {
                id: advanced
                objectName: "captionsAdvancedDisclosure"
                flat: true
                checkable: true
                text: (checked ? "\u25BE " : "\u25B8 ") + qsTr("Advanced")
                font.pixelSize: 12
                palette.buttonText: Brand.color.accentText
                Accessible.name: qsTr("Advanced")
            }
            ColumnLayout {
                visible: advanced.checked
                Layout.topMargin: 4
                spacing: 4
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

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Brand.color.border }

        RowLayout {
            objectName: "progressRow"
            visible: root.model.isRunning
            Layout.fillWidth: true
            spacing: 8
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 100
                value: root.model.pct
            }
            Text {
                objectName: "percentText"
                text: pane.percentText
                font.family: "monospace"
                font.pixelSize: 11
                color: Brand.color.secondary
            }
        }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                visible: root.model.isRunning
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: root.model.cancel()
            }
            PrimaryButton {
                objectName: "exportButton"
                visible: !root.model.isRunning
                enabled: root.isApproved && root.sourceBlockReason.length === 0
                text: qsTr("Export")
                onClicked: root.model.startExport(root.includeMaster)
            }
        }
    }

    Dialog {
        objectName: "consentAlert"
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, root.width - 24)
        title: pane.alert.title
        visible: pane.alert.presented
        closePolicy: Popup.CloseOnEscape
        onClosed: pane.alert.dismiss()
        contentItem: Label {
            objectName: "consentMessage"
            text: pane.alert.message
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "consentAllowButton"
                text: qsTr("Allow")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: pane.alert.allow()
            }
            Button {
                objectName: "consentCancelButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: pane.alert.cancel()
            }
        }
    }
}
