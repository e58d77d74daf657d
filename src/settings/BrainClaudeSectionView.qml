import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// Claude Code: the model, and whether it runs on the user's own claude sign-in or bills an
// Anthropic API key kept in the desktop keyring.
ColumnLayout {
    id: section
    objectName: "brainClaudeSection"

    required property BrainClaudeSection model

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
            tooltip: qsTr("Claude runs via claude login: no key needed")
            title: qsTr("Claude (-p)")
            lines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Subscription"),
                    "text": qsTr("By default it uses your `claude login`: free within your subscription, no API key needed.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Key"),
                    "text": qsTr("Turn the toggle on if you would rather bill through an Anthropic API key.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Models"),
                    "text": section.model.recommendation
                }]
        }
    }

    ComboBox {
        objectName: "claudeModelPicker"
        Layout.fillWidth: true
        Accessible.name: qsTr("Model")
        model: section.model.modelRows
        textRole: "label"
        currentIndex: section.model.modelIndex
        displayText: currentIndex >= 0 ? currentText : ""
        onActivated: index => section.model.chooseModel(index)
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

    Switch {
        objectName: "claudeUseAPIKey"
        text: qsTr("Use API key instead of subscription")
        checked: section.model.useAPIKey
        onToggled: section.model.useAPIKey = checked
    }

    ColumnLayout {
        objectName: "claudeAPIKeyBlock"
        visible: section.model.useAPIKey
        spacing: Brand.spacing.tight
        Layout.fillWidth: true

        RowLayout {
            spacing: Brand.spacing.xs
            Text {
                text: qsTr("Anthropic API key")
                font.pixelSize: Brand.type.caption
                font.weight: Font.DemiBold
                color: Brand.color.secondary
            }
            InfoPopoverButton {
                tooltip: qsTr("Only needed if you use claude -p with an API key instead of your subscription")
                title: qsTr("Anthropic API key")
                lines: [
                    //: Info popover lead term
                    {
                        "lead": qsTr("When"),
                        "text": qsTr("Only needed if you want to bill `claude -p` through an Anthropic API key instead of your subscription.")
                    },
                    //: Info popover lead term
                    {
                        "lead": qsTr("Secure"),
                        "text": qsTr("The key is stored in the desktop keyring, not in the app settings.")
                    }]
            }
        }
        TextField {
            objectName: "claudeAPIKeyField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            Accessible.name: qsTr("API key")
            placeholderText: qsTr("Anthropic API key (sk-ant-…)")
            text: section.model.apiKey
            enabled: !section.model.keychainBusy
            onTextEdited: section.model.apiKey = text
            onAccepted: section.model.saveKey()
        }
        RowLayout {
            spacing: Brand.spacing.sm
            Button {
                objectName: "claudeKeySave"
                text: qsTr("Save")
                enabled: !section.model.keychainBusy
                onClicked: section.model.saveKey()
            }
            Button {
                objectName: "claudeKeyRemove"
                visible: section.model.apiKey.length > 0
                enabled: !section.model.keychainBusy
                text: qsTr("Remove")
                palette.buttonText: Brand.color.destructive
                onClicked: section.model.clearKey()
            }
            Spinner {
                objectName: "claudeKeychainBusy"
                visible: section.model.keychainBusy
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                visible: section.model.keychainBusy
                //: While the desktop keyring is asked (it may show its own unlock prompt)
                text: qsTr("Waiting for the desktop keyring…")
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            Item {
                Layout.fillWidth: true
            }
        }
        Text {
            objectName: "claudeKeychainError"
            visible: section.model.keychainError.length > 0
            text: section.model.keychainError
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
