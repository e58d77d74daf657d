pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// Settings › YouTube: the connected channels, the default account, the client-secret file, and
// connect, cancel and disconnect. The tab's model is made for this showing; the account model
// behind it belongs to the window.
ScrollView {
    id: root

    required property AccountsSettingsModel model

    objectName: "accountsSettingsTab"
    clip: true
    contentWidth: availableWidth

    ColumnLayout {
        width: root.availableWidth - 24
        x: 12
        y: 12
        spacing: Brand.spacing.snug

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: section.implicitHeight + 24
            radius: Brand.radius.md
            color: Brand.color.surface
            border.color: Brand.color.border

            ColumnLayout {
                id: section
                x: 12
                y: 12
                width: parent.width - 24
                spacing: Brand.spacing.sm

                RowLayout {
                    spacing: Brand.spacing.sm
                    Text {
                        text: qsTr("YouTube")
                        font.pixelSize: Brand.type.body
                        font.bold: true
                        color: Brand.color.ink
                        Accessible.role: Accessible.Heading
                    }
                    InfoPopoverButton {
                        tooltip: qsTr("Unverified OAuth client: details")
                        title: qsTr("Unverified OAuth client")
                        lines: [{
                                "lead": "",
                                "text": qsTr("The Google Cloud Console app is in test mode. The token can expire after 7 days and must be re-authorized.")
                            }, {
                                "lead": "",
                                "text": qsTr("Uploads are unlisted by default. “Public” requires an explicit confirmation.")
                            },
                            //: Info popover lead term
                            {
                                "lead": qsTr("Recommendation"),
                                "text": qsTr("Switch the app to production in the Google Cloud Console (“Publish app”) to lift the 7-day limit and support any number of users. That is a one-time manual owner action in the Google Cloud Console. The app cannot lift this Google restriction itself.")
                            }]
                    }
                }

                SettingsRow {
                    Layout.fillWidth: true
                    visible: root.model.accountRows.count === 0
                    //: Settings row label
                    title: qsTr("Status")
                    //: Info popover title
                    infoTitle: qsTr("What happens when you connect")
                    //: Info popover line
                    infoLines: [{
                            "lead": "",
                            "text": qsTr("Connecting opens the Google OAuth consent screen in your browser and authorizes the channel for upload and verification. Your YouTube password stays with Google, the app never sees it.")
                        }]
                    Text {
                        text: qsTr("Not connected")
                        font.pixelSize: Brand.type.body
                        color: Brand.color.cut
                    }
                }

                Repeater {
                    model: root.model.accountRows
                    delegate: RowLayout {
                        id: accountRow
                        // The whole record, for the channel's id (a name QML keeps for itself).
                        required property var record
                        required property string channelName
                        required property bool isDefault
                        required property string statusText
                        required property bool statusWarning
                        required property string accessibleLabel
                        objectName: "accounts.row." + accountRow.channelName
                        Layout.fillWidth: true
                        Layout.topMargin: Brand.spacing.xs
                        Layout.bottomMargin: Brand.spacing.xs
                        spacing: Brand.spacing.sm
                        Accessible.role: Accessible.ListItem
                        Accessible.name: accountRow.accessibleLabel

                        ColumnLayout {
                            spacing: Brand.spacing.hair
                            RowLayout {
                                spacing: Brand.spacing.xs
                                Text {
                                    text: accountRow.isDefault ? "●" : "○"
                                    font.pixelSize: Brand.type.body
                                    color: accountRow.isDefault ? Brand.color.accent : Brand.color.secondary
                                    Accessible.ignored: true
                                }
                                Text {
                                    text: accountRow.channelName
                                    font.pixelSize: Brand.type.body
                                    font.weight: Font.Medium
                                    color: Brand.color.ink
                                    elide: Text.ElideRight
                                }
                            }
                            Text {
                                Layout.leftMargin: 21
                                visible: accountRow.isDefault
                                text: qsTr("Default account")
                                font.pixelSize: Brand.type.caption
                                color: Brand.color.secondary
                            }
                            Button {
                                objectName: "accounts.setDefault"
                                Layout.leftMargin: 21
                                visible: !accountRow.isDefault
                                flat: true
                                text: qsTr("Set as default")
                                font.pixelSize: Brand.type.caption
                                palette.buttonText: Brand.color.accentText
                                enabled: !root.model.isBusy
                                onClicked: root.model.setDefault(accountRow.record.id)
                            }
                            Text {
                                Layout.leftMargin: 21
                                text: (accountRow.statusWarning ? "⚠ " : "") + accountRow.statusText
                                font.pixelSize: Brand.type.caption
                                color: accountRow.statusWarning ? Brand.color.destructive : Brand.color.secondary
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 8
                        }
                        Button {
                            objectName: "accounts.disconnect"
                            text: qsTr("Disconnect")
                            palette.buttonText: Brand.color.destructive
                            enabled: !root.model.isBusy
                            onClicked: root.model.disconnectAccount(accountRow.record.id)
                        }
                    }
                }

                RowLayout {
                    objectName: "accounts.progress"
                    visible: root.model.isBusy
                    spacing: Brand.spacing.sm
                    Spinner {
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.model.progressText
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }

                Text {
                    objectName: "accounts.failure"
                    Layout.fillWidth: true
                    visible: root.model.failureText.length > 0
                    text: "⚠ " + root.model.failureText
                    maximumLineCount: 3
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.destructive
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: Brand.spacing.xs
                    Layout.bottomMargin: Brand.spacing.xs
                    spacing: Brand.spacing.xs
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Brand.spacing.sm
                        Text {
                            text: root.model.clientSecretFound ? "✓" : "⚠"
                            font.pixelSize: Brand.type.footnote
                            color: root.model.clientSecretFound ? Brand.color.accent : Brand.color.destructive
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "accounts.clientSecretLine"
                            text: root.model.clientSecretFound ? qsTr("client_secret.json found") : qsTr("client_secret.json missing")
                            font.pixelSize: Brand.type.caption
                            color: root.model.clientSecretFound ? Brand.color.secondary : Brand.color.destructive
                        }
                        InfoPopoverButton {
                            tooltip: qsTr("How do I get a client_secret.json?")
                            title: qsTr("OAuth client (Desktop)")
                            lines: [
                                //: Info popover lead term
                                {
                                    "lead": qsTr("Source"),
                                    "text": qsTr("Google Cloud Console → OAuth client (Desktop) → download the JSON.")
                                },
                                //: Info popover lead term
                                {
                                    "lead": qsTr("Shared"),
                                    "text": qsTr("One shared client_secret.json covers ALL connected accounts. Only the token is per account.")
                                }]
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 8
                        }
                        Button {
                            objectName: "accounts.chooseClientSecret"
                            text: qsTr("Choose client_secret.json…")
                            onClicked: panel.open()
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: root.model.clientSecret.message.length > 0
                        text: root.model.clientSecret.message
                        wrapMode: Text.WordWrap
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.destructive
                    }
                }

                RowLayout {
                    spacing: Brand.spacing.sm
                    Button {
                        objectName: "accounts.connect"
                        text: qsTr("Connect YouTube account")
                        highlighted: true
                        enabled: root.model.connectEnabled
                        onClicked: root.model.connectAccount()
                    }
                    Button {
                        objectName: "accounts.cancel"
                        visible: root.model.isBusy
                        text: qsTr("Cancel")
                        onClicked: root.model.cancel()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }

                Text {
                    objectName: "accounts.missingHint"
                    Layout.fillWidth: true
                    visible: root.model.showMissingHint
                    text: qsTr("No client_secret.json found: choose one above before you connect.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.destructive
                }
            }
        }
    }

    ClientSecretPanel {
        id: panel
        picker: root.model.clientSecret
    }
}
