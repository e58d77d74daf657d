import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Settings

// Codex runs on the user's own codex sign-in: only its model and reasoning effort are set here.
ColumnLayout {
    id: section
    objectName: "brainCodexSection"

    required property BrainCodexSettings model

    spacing: Brand.spacing.sm

    RowLayout {
        spacing: Brand.spacing.sm
        Text {
            text: qsTr("Model")
            font.pixelSize: Brand.type.caption
            font.weight: Font.DemiBold
            color: Brand.color.secondary
        }
        InfoPopoverButton {
            tooltip: qsTr("Codex runs via the codex login: no API key needed")
            title: qsTr("Codex CLI")
            lines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Sign in"),
                    "text": qsTr("Runs through your `codex` CLI login: no API key needed.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Tip"),
                    "text": qsTr("Install or sign in through the “CLI installation” section.")
                }]
        }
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
            objectName: "codexModelField"
            Layout.fillWidth: true
            label: qsTr("Model")
            value: section.model.codexModel
            candidates: section.model.codexModels
            placeholder: qsTr("e.g. %1").arg("gpt-6.2-astra")
            displayLabel: function (id) {
                return section.model.codexModelLabel(id);
            }
            onEdited: value => section.model.setCodexModel(value)
        }
    }

    RowLayout {
        visible: section.model.fallbackCallout.length > 0
        spacing: Brand.spacing.tight
        SymbolIcon {
            name: "exclamationmark.triangle"
            color: Brand.color.secondary
            Accessible.ignored: true
        }
        Text {
            text: section.model.fallbackCallout
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    RowLayout {
        spacing: Brand.spacing.sm
        Layout.fillWidth: true
        RowLayout {
            spacing: Brand.spacing.hair
            Text {
                text: qsTr("Effort")
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
            }
            InfoPopoverButton {
                tooltip: qsTr("How thoroughly the AI works")
                title: qsTr("Effort level")
                lines: [{
                        "lead": "low",
                        "text": qsTr("Fast, less thorough")
                    }, {
                        "lead": "medium",
                        "text": qsTr("Balanced (recommended)")
                    }, {
                        "lead": "high",
                        "text": qsTr("Very thorough")
                    }, {
                        "lead": "xhigh",
                        "text": qsTr("Maximum")
                    }]
            }
        }
        ComboBox {
            objectName: "effortPicker"
            Layout.fillWidth: true
            Accessible.name: qsTr("Effort")
            model: section.model.effortLevels
            currentIndex: section.model.effortIndex
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => section.model.chooseEffort(index)
        }
    }
}
