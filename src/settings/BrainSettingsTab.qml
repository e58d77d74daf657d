import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Settings

// The Assistant tab: which assistant judges the cut, whether it is ready, its sign-in and
// connection test, and the command-line tools it needs. The model holds the state and the work;
// the tab starts it when it comes on screen.
ScrollView {
    id: root
    objectName: "brainSettingsTab"

    required property BrainSettingsTabModel model

    contentWidth: availableWidth
    Component.onCompleted: root.model.start()

    component SectionHeader: Text {
        font.pixelSize: Brand.type.caption
        font.weight: Font.DemiBold
        color: Brand.color.secondary
        Layout.topMargin: Brand.spacing.sm
    }
    component Note: Text {
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    ColumnLayout {
        width: root.availableWidth - 32
        x: 16
        spacing: 10

        SectionHeader {
            text: qsTr("Overview")
        }
        RowLayout {
            spacing: Brand.spacing.tight
            SymbolIcon {
                name: "sparkles"
                color: Brand.color.ink
                Accessible.ignored: true
            }
            Text {
                text: qsTr("Optional assistant")
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
        }
        Note {
            objectName: "overviewLine"
            text: root.model.overviewLine
        }

        RowLayout {
            spacing: Brand.spacing.xs
            SectionHeader {
                text: qsTr("Provider")
            }
            InfoPopoverButton {
                tooltip: qsTr("Which assistant judges the cut")
                title: qsTr("Assistant")
                lines: [
                    //: Info popover lead term
                    {
                        "lead": qsTr("Local"),
                        "text": qsTr("100 % on your computer, no key: private by default")
                    }, {
                        "lead": "Claude",
                        "text": qsTr("uses your claude login, no API key")
                    }, {
                        "lead": "Codex",
                        "text": qsTr("uses your codex login, no API key")
                    },
                    //: #460 Settings › Assistant provider popover: Gemini CLI line
                    {
                        "lead": "Gemini",
                        "text": qsTr("uses your gemini sign-in (Google account), no API key")
                    }]
            }
        }

        BrainProviderPicker {
            model: root.model
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: Brand.spacing.tight
            Layout.fillWidth: true
            SymbolIcon {
                name: root.model.isZeroCloud ? "lock.shield.fill" : "cloud"
                color: root.model.isZeroCloud ? Brand.color.accent : Brand.color.secondary
                Accessible.ignored: true
            }
            Note {
                objectName: "zeroCloudLine"
                text: root.model.isZeroCloud ? qsTr("Zero-cloud: everything stays on your computer.") : qsTr("Cloud provider: prompts leave your computer.")
            }
            InfoPopoverButton {
                tooltip: qsTr("What does zero-cloud mean?")
                title: qsTr("Zero-cloud vs. cloud")
                lines: [
                    //: Info popover lead term
                    {
                        "lead": qsTr("Local"),
                        "text": qsTr("Local provider: prompts and audio never leave your computer. 100 % Offline.")
                    },
                    //: Info popover lead term
                    {
                        "lead": qsTr("Cloud"),
                        "text": qsTr("All other providers (Claude, Codex, Gemini) send prompts to external endpoints.")
                    },
                    //: Info popover lead term
                    {
                        "lead": qsTr("Tip"),
                        "text": qsTr("For maximum privacy choose “Local” (LM Studio / on-device).")
                    }]
            }
        }

        // Readiness of the chosen provider, as the provider itself reports it.
        RowLayout {
            id: readinessRow
            objectName: "readinessRow"
            spacing: Brand.spacing.sm
            Layout.fillWidth: true
            readonly property bool good: root.model.status.readinessTone === BrainStatusModel.Ready
            readonly property bool neutral: root.model.status.readinessTone === BrainStatusModel.Unknown
            SymbolIcon {
                name: parent.good ? "checkmark.circle.fill" : parent.neutral ? "questionmark.circle" : "exclamationmark.triangle.fill"
                color: parent.good ? Brand.color.accent : parent.neutral ? Brand.color.secondary : Brand.color.destructive
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: Brand.spacing.xs
                Layout.fillWidth: true
                Note {
                    visible: root.model.status.isProbing
                    text: qsTr("Checking status…")
                }
                Text {
                    objectName: "badgeText"
                    visible: !root.model.status.isProbing
                    text: root.model.status.badgeText
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.Medium
                    color: readinessRow.good ? Brand.color.accent : readinessRow.neutral ? Brand.color.secondary : Brand.color.destructive
                }
                //: #460 Gemini CLI has no login command the app can run: sign-in instruction
                Note {
                    visible: !root.model.status.isProbing && root.model.status.loginGuidance === BrainStatusModel.Terminal
                    text: qsTr("Start `gemini` once in a terminal and sign in with your Google account, then check again.")
                }
                ColumnLayout {
                    visible: !root.model.status.isProbing && root.model.status.loginGuidance === BrainStatusModel.Command
                    spacing: Brand.spacing.xs
                    Text {
                        objectName: "loginCommand"
                        text: root.model.status.loginCommandText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: root.model.status.isLoggingIn
                        spacing: Brand.spacing.tight
                        Spinner {
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Note {
                            text: qsTr("Browser sign-in in progress: switch back here when it is done…")
                        }
                        Button {
                            objectName: "cancelSignIn"
                            text: qsTr("Cancel")
                            onClicked: root.model.status.cancelSignIn()
                        }
                    }
                    Button {
                        objectName: "signInButton"
                        visible: !root.model.status.isLoggingIn
                        highlighted: true
                        text: root.model.status.signInButtonTitle
                        onClicked: root.model.status.signIn(root.model.status.loginGuidanceTool)
                    }
                }
                Note {
                    visible: !root.model.status.isProbing && root.model.status.installHint.length > 0
                    text: root.model.status.installHint
                }
                Text {
                    objectName: "loginResult"
                    visible: !root.model.status.isProbing && root.model.status.loginResultText.length > 0
                    text: root.model.status.loginResultText
                    font.pixelSize: Brand.type.caption
                    color: root.model.status.loginResultOK ? Brand.color.accent : Brand.color.destructive
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }
            Button {
                objectName: "checkStatus"
                flat: true
                enabled: !root.model.status.isProbing
                text: root.model.status.isProbing ? qsTr("Checking…") : qsTr("Check status")
                onClicked: root.model.status.checkStatus()
            }
        }

        ColumnLayout {
            objectName: "connectionTestRow"
            visible: root.model.connection.hasReadinessModel
            spacing: Brand.spacing.xs
            Layout.fillWidth: true
            RowLayout {
                spacing: Brand.spacing.tight
                Layout.fillWidth: true
                SymbolIcon {
                    name: root.model.connection.connectionReady ? "checkmark.seal.fill" : "bolt.horizontal.circle"
                    color: root.model.connection.connectionReady ? Brand.color.accent : Brand.color.secondary
                    Accessible.ignored: true
                }
                Note {
                    text: root.model.connection.connectionLine
                }
                Button {
                    objectName: "settings.assistant.testConnection"
                    flat: true
                    enabled: !root.model.connection.connectionTestBusy
                    //: Readiness fix button: run the assistant connection test
                    text: qsTr("Test connection")
                    onClicked: root.model.connection.testConnection()
                }
            }
            //: Readiness: line under the Test connection button, what the test sends
            Note {
                text: qsTr("The test sends only a short question without project data.")
            }
        }

        // The provider's own section.
        BrainLocalSection {
            visible: root.model.sectionKind === BrainSectionKind.Local
            model: root.model.local
            Layout.fillWidth: true
            Layout.topMargin: Brand.spacing.sm
        }
        Loader {
            active: root.model.claudeSection !== null
            visible: active
            Layout.fillWidth: true
            Layout.topMargin: Brand.spacing.sm
            // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
            // reads of the ids around it are checked by hand.
            // qmllint disable unqualified
            sourceComponent: BrainClaudeSectionView {
                model: root.model.claudeSection
            }
            // qmllint enable unqualified
        }
        BrainCodexSection {
            visible: root.model.sectionKind === BrainSectionKind.Codex
            model: root.model.codex
            Layout.fillWidth: true
            Layout.topMargin: Brand.spacing.sm
        }
        SectionHeader {
            visible: root.model.sectionKind === BrainSectionKind.Gemini
            text: qsTr("Gemini CLI")
        }
        //: #460 Settings › Assistant: Gemini CLI section explanation
        Note {
            objectName: "geminiExplanation"
            visible: root.model.sectionKind === BrainSectionKind.Gemini
            textFormat: Text.PlainText
            text: qsTr("Runs through your `gemini` sign-in with your Google account: no API key needed. The Gemini CLI picks the model itself.")
        }
        SectionHeader {
            visible: root.model.sectionKind !== BrainSectionKind.Local && root.model.sectionKind !== BrainSectionKind.OpenRouter
            text: qsTr("CLI installation")
        }
        BrainCLISetupView {
            visible: root.model.sectionKind !== BrainSectionKind.Local && root.model.sectionKind !== BrainSectionKind.OpenRouter
            model: root.model
            Layout.fillWidth: true
        }

        Loader {
            active: root.model.connectSection !== null
            visible: active
            Layout.fillWidth: true
            // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
            // reads of the ids around it are checked by hand.
            // qmllint disable unqualified
            sourceComponent: ClaudeCodeConnectSectionView {
                model: root.model.connectSection
            }
            // qmllint enable unqualified
        }

        AIFeaturesSection {
            model: root.model.features
            Layout.fillWidth: true
        }
        Item {
            implicitHeight: 16
        }
    }

    Dialog {
        id: consentAlert
        objectName: "testConsentAlert"
        modal: true
        width: Math.min(460, root.width - 40)
        anchors.centerIn: parent
        visible: root.model.connection.testConsentProvider.length > 0
        title: root.model.connection.testConsentTitle
        closePolicy: Popup.CloseOnEscape
        Label {
            text: root.model.connection.testConsentMessage
            wrapMode: Text.WordWrap
            width: consentAlert.availableWidth
        }
        footer: DialogButtonBox {
            Button {
                objectName: "consentCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
            Button {
                objectName: "consentAllow"
                //: #422 consent alert: grant
                text: qsTr("Allow")
                // The roles come from a type the linter of Qt 6.4 does not see on DialogButtonBox.
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: root.model.connection.allowTestConsent()
        // Escape and any other way of closing count as Cancel.
        onClosed: root.model.connection.cancelTestConsent()
    }
}
