import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Settings

// The local OpenAI-compatible endpoint: its address, a test that loads the models it offers, and
// the two model fields. The test result belongs to the tab, so it survives a provider switch.
ColumnLayout {
    id: section
    objectName: "brainLocalSection"

    required property BrainLocalEndpointModel model

    spacing: Brand.spacing.sm

    RowLayout {
        spacing: Brand.spacing.xs
        Text {
            text: qsTr("Local endpoint")
            font.pixelSize: Brand.type.caption
            font.weight: Font.DemiBold
            color: Brand.color.secondary
        }
        InfoPopoverButton {
            tooltip: qsTr("LM Studio / on-device: 100 % local, no key")
            title: qsTr("Local endpoint")
            lines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Local"),
                    "text": qsTr("Local OpenAI-compatible endpoint (LM Studio / on-device): runs 100 % on your computer, no API key needed.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Vision"),
                    "text": qsTr("Multimodal model (e.g. qwen3-vl) for the keep/cut judgment of pauses from a keyframe.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Test"),
                    "text": qsTr("Click “Test connection” to check LM Studio and load the available models.")
                }]
        }
    }

    RowLayout {
        spacing: Brand.spacing.sm
        Layout.fillWidth: true
        RowLayout {
            spacing: Brand.spacing.hair
            Text {
                text: qsTr("Base URL")
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
            }
            InfoPopoverButton {
                tooltip: qsTr("Address of the local endpoint")
                title: qsTr("Base URL")
                lines: [
                    //: Info popover lead term
                    {
                        "lead": qsTr("Address"),
                        "text": qsTr("The OpenAI-compatible HTTP address of your local server (e.g. LM Studio).")
                    },
                    //: Info popover lead term
                    {
                        "lead": qsTr("Privacy"),
                        "text": qsTr("Only loopback addresses are allowed: external URLs are blocked for privacy reasons.")
                    }]
            }
        }
        TextField {
            objectName: "localBaseURL"
            Layout.fillWidth: true
            font.family: "monospace"
            font.pixelSize: Brand.type.footnote
            text: section.model.localBaseURL
            placeholderText: section.model.localBaseURLPlaceholder
            Accessible.name: qsTr("Base URL")
            onEditingFinished: section.model.commitLocalBaseURL(text)
        }
    }

    RowLayout {
        spacing: Brand.spacing.sm
        Button {
            objectName: "localTestButton"
            flat: true
            enabled: !section.model.isTestingConnection
            text: section.model.isTestingConnection ? qsTr("Testing…") : qsTr("Test connection")
            onClicked: section.model.testLocalEndpoint()
        }
        Spinner {
            visible: section.model.isTestingConnection
            implicitWidth: 16
            implicitHeight: 16
        }
        SymbolIcon {
            visible: !section.model.isTestingConnection && section.model.localConnection !== BrainLocalEndpointModel.Untested
            name: section.model.localConnection === BrainLocalEndpointModel.Reachable ? "checkmark.circle.fill" : "xmark.circle.fill"
            color: section.model.localConnection === BrainLocalEndpointModel.Reachable ? Brand.color.accent : Brand.color.destructive
            Accessible.ignored: true
        }
        Text {
            objectName: "localConnectionResult"
            visible: !section.model.isTestingConnection && section.model.localConnection !== BrainLocalEndpointModel.Untested
            text: section.model.localConnection === BrainLocalEndpointModel.Reachable ? qsTr("Reachable") : qsTr("Not reachable")
            font.pixelSize: Brand.type.footnote
            color: section.model.localConnection === BrainLocalEndpointModel.Reachable ? Brand.color.accent : Brand.color.destructive
        }
    }

    Text {
        objectName: "localModelsError"
        visible: section.model.localModelsError.length > 0
        text: section.model.localModelsError
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
    }

    RowLayout {
        spacing: Brand.spacing.sm
        Layout.fillWidth: true
        Text {
            text: qsTr("Model")
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
            Layout.preferredWidth: 96
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Brand.spacing.tight
        }
        ModelField {
            objectName: "localModelField"
            Layout.fillWidth: true
            label: qsTr("Model")
            value: section.model.localModel
            candidates: section.model.availableModels
            placeholder: qsTr("e.g. gemma-4")
            onEdited: value => section.model.setLocalModel(value)
        }
    }
    Text {
        objectName: "localModelNote"
        visible: text.length > 0
        text: section.model.localModelNote
        font.pixelSize: Brand.type.caption
        color: Brand.color.destructive
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: Brand.spacing.sm
        Layout.fillWidth: true
        Text {
            text: qsTr("Vision model")
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
            Layout.preferredWidth: 96
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Brand.spacing.tight
        }
        ModelField {
            objectName: "visionModelField"
            Layout.fillWidth: true
            label: qsTr("Vision model")
            value: section.model.visionModel
            candidates: section.model.availableModels
            placeholder: qsTr("e.g. qwen3-vl")
            onEdited: value => section.model.setVisionModel(value)
        }
    }
}
