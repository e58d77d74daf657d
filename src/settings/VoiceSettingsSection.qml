import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The voice part of Settings › General: voice mode behind the cloud disclaimer, the voice
// project-context consent, and the service key in the desktop keyring.
ColumnLayout {
    id: root
    objectName: "voiceSettings"

    required property var section

    spacing: Brand.spacing.md
    Component.onCompleted: section.loadKey()

    RowLayout {
        Text {
            text: qsTr("Voice mode")
            font.bold: true
            color: Brand.color.ink
        }
        InfoPopoverButton {
            tooltip: qsTr("Talk to the Copilot by voice (OpenAI Realtime)")
            title: qsTr("Voice mode")
            lines: [
                //: Info popover lead term
                [qsTr("What it does"), qsTr("You speak to the Copilot and get a spoken reply. Both sides appear as text in the Copilot chat.")],
                //: Info popover lead term
                [qsTr("Cloud"), qsTr("Your microphone audio is streamed live to OpenAI. Unlike local dictation, this is not zero-cloud operation.")],
                //: Info popover lead term
                [qsTr("Requirement"), qsTr("Requires your own OpenAI API key (below) and your explicit consent when turning it on.")]]
        }
    }
    Switch {
        id: voiceSwitch
        objectName: "voiceModeSwitch"
        text: qsTr("Voice mode (OpenAI Realtime)")
        checked: root.section.voiceModeOn
        onToggled: {
            root.section.setVoiceMode(checked);
            checked = Qt.binding(() => root.section.voiceModeOn);
        }
    }
    RowLayout {
        visible: root.section.voiceModeOn
        spacing: Brand.spacing.sm
        SymbolIcon {
            name: "cloud"
            size: 14
            lineWidth: 1.5
            color: Brand.color.secondary
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Voice mode sends audio to OpenAI: not zero-cloud.")
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
    }

    Text {
        Layout.fillWidth: true
        text: root.section.projectContextNotice
        wrapMode: Text.WordWrap
        color: Brand.color.ink
    }
    Button {
        objectName: "projectContextButton"
        text: root.section.projectContextButtonLabel
        onClicked: root.section.toggleProjectContext()
    }

    RowLayout {
        Text {
            text: qsTr("OpenAI API key")
            font.bold: true
            color: Brand.color.ink
        }
        InfoPopoverButton {
            tooltip: qsTr("Your OpenAI key, stored safely in the desktop keyring")
            title: qsTr("API key (OpenAI)")
            lines: [
                //: Info popover lead term
                [qsTr("BYO"), qsTr("Voice mode runs through the OpenAI Realtime API: you need your own key (BYO).")],
                //: Info popover lead term
                [qsTr("Secure"), qsTr("The key is stored in the desktop keyring, not in the app settings.")],
                //: Info popover lead term
                [qsTr("No key"), qsTr("Without a key, voice mode stays silent. The Copilot chat keeps working unchanged.")]]
        }
    }
    TextField {
        objectName: "apiKeyField"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        placeholderText: qsTr("OpenAI API key")
        Accessible.name: qsTr("API key")
        text: root.section.apiKey
        enabled: !root.section.keychainBusy
        onTextEdited: root.section.apiKey = text
        onAccepted: root.section.saveKey()
    }
    RowLayout {
        Button {
            objectName: "saveKeyButton"
            text: qsTr("Save")
            enabled: !root.section.keychainBusy
            onClicked: root.section.saveKey()
        }
        Button {
            objectName: "removeKeyButton"
            visible: root.section.apiKey.length > 0
            enabled: !root.section.keychainBusy
            text: qsTr("Remove")
            onClicked: root.section.clearKey()
        }
        Spinner {
            objectName: "keychainBusy"
            visible: root.section.keychainBusy
            implicitWidth: 16
            implicitHeight: 16
        }
        Text {
            visible: root.section.keychainBusy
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
        objectName: "keychainError"
        Layout.fillWidth: true
        visible: root.section.keychainError.length > 0
        text: root.section.keychainError
        font.pixelSize: Brand.type.caption
        color: Brand.color.destructive
        wrapMode: Text.WordWrap
    }

    Dialog {
        objectName: "voiceDisclaimer"
        anchors.centerIn: Overlay.overlay
        modal: true
        visible: root.section.showingDisclaimer
        title: root.section.disclaimerTitle
        width: 420
        contentItem: Text {
            text: root.section.disclaimerBody
            wrapMode: Text.WordWrap
            color: Brand.color.ink
        }
        footer: DialogButtonBox {
            Button {
                objectName: "disclaimerAccept"
                text: root.section.disclaimerAccept
                // The roles come from a type the linter of Qt 6.4 does not see on DialogButtonBox.
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
            Button {
                objectName: "disclaimerDecline"
                text: root.section.disclaimerDecline
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
        }
        onAccepted: root.section.acceptDisclaimer()
        onRejected: root.section.declineDisclaimer()
    }
}
