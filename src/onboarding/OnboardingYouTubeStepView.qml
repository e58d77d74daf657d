import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings
import Lumvarde.Onboarding

// The optional YouTube step of the first-run gate: connect a channel for the in-app upload, with
// the shared OAuth client-secret file chosen in place, or skip it.
ColumnLayout {
    id: root
    objectName: "onboarding.youtube.step"

    required property OnboardingYouTubeStep step
    // Installs the chosen client-secret file; made by the application.
    property ClientSecretPicker picker
    property bool boxed: false

    spacing: Brand.spacing.sm

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        SymbolIcon {
            name: "play.rectangle"
            size: 15
            lineWidth: 1.5
            color: Brand.color.secondary
        }
        Text {
            text: qsTr("Upload to YouTube")
            font.pixelSize: Brand.type.body
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
        Text {
            text: qsTr("Optional")
            font.pixelSize: Brand.type.caption
            color: Brand.color.cut
        }
        InfoPopoverButton {
            tooltip: qsTr("Why connect a YouTube account?")
            title: qsTr("YouTube connection")
            lines: [{
                    "lead": "",
                    "text": qsTr("Connecting opens the Google consent screen in your browser and authorizes the channel for upload and verification. Your password stays with Google, the app never sees it.")
                }, {
                    "lead": qsTr("Optional"),
                    "text": qsTr("Cutting, rendering and export work without it. Skipping costs you nothing but the in-app upload.")
                }, {
                    "lead": qsTr("Later"),
                    "text": qsTr("You can connect or disconnect any time in Settings → YouTube.")
                }]
        }
        Item {
            Layout.fillWidth: true
        }
    }

    RowLayout {
        objectName: "youtubeConnected"
        Layout.fillWidth: true
        visible: root.step.connected
        spacing: Brand.spacing.sm
        SymbolIcon {
            name: "checkmark.circle.fill"
            size: 13
            lineWidth: 1.5
            color: Brand.color.accent
        }
        Text {
            Layout.fillWidth: true
            text: root.step.connectedText
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        objectName: "youtubeClientSecretRow"
        Layout.fillWidth: true
        visible: !root.step.connected && !root.step.hasClientSecret
        spacing: Brand.spacing.xs
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Text {
                text: qsTr("Google OAuth file needed")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
            }
            InfoPopoverButton {
                tooltip: qsTr("How do I get a client_secret.json?")
                title: qsTr("OAuth client (Desktop)")
                lines: [{
                        "lead": qsTr("Source"),
                        "text": qsTr("Google Cloud Console → OAuth client (Desktop) → download the JSON.")
                    }, {
                        "lead": qsTr("Shared"),
                        "text": qsTr("One shared file covers every connected account. Only the token is per account.")
                    }]
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Button {
                objectName: "youtubeChooseFile"
                text: qsTr("Choose file…")
                font.pixelSize: Brand.type.caption
                enabled: root.picker !== null
                onClicked: panel.open()
            }
        }
        Text {
            objectName: "youtubeClientSecretError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.step.clientSecretError
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: !root.step.connected && root.step.busy
        spacing: Brand.spacing.sm
        Spinner {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Text {
            objectName: "youtubeStatus"
            Layout.fillWidth: true
            text: root.step.statusText
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            wrapMode: Text.Wrap
        }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: !root.step.connected && root.step.failed
        spacing: Brand.spacing.tight
        SymbolIcon {
            name: "exclamationmark.triangle"
            size: 12
            lineWidth: 1.5
            color: Brand.color.secondary
        }
        Text {
            objectName: "youtubeFailure"
            Layout.fillWidth: true
            text: root.step.failureText
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            // Said whole: the last sentence says what to do.
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: !root.step.connected
        spacing: Brand.spacing.sm
        PrimaryButton {
            objectName: "onboarding.youtube.connect"
            text: qsTr("Connect YouTube")
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            enabled: root.step.connectEnabled
            onClicked: root.step.connectYouTube()
        }
        Button {
            objectName: "onboarding.youtube.skip"
            visible: !root.step.busy
            flat: true
            text: qsTr("Not now")
            font.pixelSize: Brand.type.footnote
            onClicked: root.step.skip()
        }
        Button {
            objectName: "youtubeCancel"
            visible: root.step.busy
            text: qsTr("Cancel")
            font.pixelSize: Brand.type.caption
            onClicked: root.step.cancel()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    Loader {
        id: panelLoader
        active: root.picker !== null
        // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        sourceComponent: ClientSecretPanel {
            picker: root.picker
            // After the panel's own handler has installed the file and set the message. (Qt 6.4's
            // linter takes Qt.callLater for a property.)
            onAccepted: Qt.callLater(() => root.step.clientSecretPicked(root.picker.message)) // qmllint disable type
            onRejected: root.step.clientSecretPicked("")
        }
        // qmllint enable unqualified
    }
    QtObject {
        id: panel
        function open() {
            const shown = panelLoader.item as ClientSecretPanel;
            if (shown)
                shown.open();
        }
    }
}
