import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Lumvarde.Ui
import Lumvarde.Tour
import Lumvarde.Readiness
import Lumvarde.Settings
import Lumvarde.Assistant
import Lumvarde.Onboarding

// The first-run gate in place of the main shell: the brand rail beside the set-up card with the
// engine row, the self-test, the "Get ready" list, the privacy card, the YouTube step and the
// actions; the welcome card lies over it until it was dismissed once.
Rectangle {
    id: root

    required property OnboardingGateModel gate
    // Installs the YouTube client-secret file; made by the application.
    property ClientSecretPicker clientSecretPicker
    property bool appeared: false
    readonly property bool showsYouTube: gate.showYouTubeStep && gate.youtubeStep !== null

    color: Brand.color.background
    implicitWidth: 960
    implicitHeight: 720

    Component.onCompleted: {
        gate.appear();
        appeared = true;
    }
    Component.onDestruction: gate.disappear()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        HeroRail {
            objectName: "heroRail"
            Layout.fillHeight: true
            Layout.preferredWidth: 364
            appeared: root.appeared
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                id: card
                objectName: "setupPane"
                anchors.centerIn: parent
                width: Math.min(440, parent.width - 80)
                height: Math.min(pane.implicitHeight + 80, parent.height - 80)
                radius: 16
                color: Brand.color.surface
                border.width: 1
                border.color: Brand.color.border
                opacity: root.appeared ? 1 : 0
                transform: Translate {
                    y: root.appeared ? 0 : 10
                }
                Behavior on opacity  {
                    enabled: !Brand.reduceMotion
                    NumberAnimation {
                        duration: 500
                        easing.type: Easing.OutQuad
                    }
                }

                Flickable {
                    id: flick
                    objectName: "setupScroll"
                    // Whether the card is scrolled to its end, where the actions are.
                    property bool atEnd: false
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.xl
                    contentHeight: pane.implicitHeight
                    clip: true
                    boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
                    onContentYChanged: atEnd = contentHeight > height && contentY >= contentHeight - height - 1
                    // What grows above the actions (a sign-in's Cancel) does not push them out of view.
                    onContentHeightChanged: {
                        if (atEnd)
                            contentY = Math.max(0, contentHeight - height);
                    }

                    ColumnLayout {
                        id: pane
                        width: flick.width
                        spacing: Brand.spacing.lg

                        // Header.
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Brand.spacing.xs
                            Text {
                                objectName: "onboarding.gate.headerEyebrow"
                                text: root.gate.isBundledMode ? OnboardingGateTexts.bundledEyebrow : OnboardingGateTexts.devEyebrow
                                font.pixelSize: Brand.type.caption
                                font.weight: Font.DemiBold
                                font.letterSpacing: 1.6
                                color: Brand.color.accentText
                            }
                            Text {
                                objectName: "onboarding.gate.headerTitle"
                                Layout.fillWidth: true
                                text: root.gate.isBundledMode ? OnboardingGateTexts.bundledTitle : OnboardingGateTexts.devTitle
                                font.pixelSize: 22
                                font.weight: Font.Bold
                                color: Brand.color.ink
                                wrapMode: Text.Wrap
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.gate.isBundledMode ? OnboardingGateTexts.bundledSubtitle : OnboardingGateTexts.devSubtitle
                                font.pixelSize: Brand.type.body
                                color: Brand.color.secondary
                                wrapMode: Text.Wrap
                            }
                        }

                        // Engine row.
                        ColumnLayout {
                            objectName: "repoRow"
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            Tour.anchor: TourAnchorID.RepoPicker
                            Text {
                                text: (root.gate.isBundledMode ? OnboardingGateTexts.bundledRepoRowLabel : OnboardingGateTexts.devRepoRowLabel).toUpperCase()
                                font.pixelSize: Brand.type.caption
                                font.weight: Font.Medium
                                color: Brand.color.secondary
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: repoContent.implicitHeight + 16
                                radius: 6
                                color: Brand.color.background
                                border.width: 1
                                border.color: Brand.color.border
                                RowLayout {
                                    id: repoContent
                                    anchors.fill: parent
                                    anchors.margins: Brand.spacing.sm
                                    spacing: Brand.spacing.sm
                                    SymbolIcon {
                                        Layout.alignment: Qt.AlignTop
                                        name: root.gate.isBundledMode ? "checkmark.circle.fill" : "folder"
                                        size: 15
                                        lineWidth: 1.5
                                        color: root.gate.isBundledMode || root.gate.pendingRepoPath.length > 0 ? Brand.color.accent : Brand.color.secondary
                                    }
                                    Text {
                                        objectName: "repoLine"
                                        Layout.fillWidth: true
                                        text: root.gate.isBundledMode ? OnboardingGateTexts.bundledAllAboardLine : root.gate.repoPathDisplay
                                        font.pixelSize: Brand.type.footnote
                                        // Qt 6.4's linter knows Qt.application only as the core type, which has no font.
                                        font.family: root.gate.isBundledMode ? Qt.application.font.family : "monospace" // qmllint disable type
                                        color: root.gate.isBundledMode || root.gate.pendingRepoPath.length > 0 ? Brand.color.ink : Brand.color.secondary
                                        wrapMode: root.gate.isBundledMode ? Text.Wrap : Text.NoWrap
                                        elide: root.gate.isBundledMode ? Text.ElideNone : Text.ElideMiddle
                                    }
                                    Button {
                                        objectName: "repoChooser"
                                        visible: !root.gate.isBundledMode
                                        text: root.gate.pendingRepoPath.length > 0 ? OnboardingGateTexts.devRepoPickerChangeButton : OnboardingGateTexts.devRepoPickerButton
                                        font.pixelSize: Brand.type.footnote
                                        font.weight: Font.DemiBold
                                        onClicked: folderDialog.open()
                                    }
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Brand.color.border
                        }

                        // Self-test.
                        ColumnLayout {
                            objectName: "preflightSection"
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            Tour.anchor: TourAnchorID.Preflight

                            RowLayout {
                                visible: root.gate.phase === OnboardingGateModel.Idle
                                Layout.fillWidth: true
                                spacing: Brand.spacing.sm
                                SymbolIcon {
                                    name: "arrow.up.left"
                                    size: 14
                                    lineWidth: 1.5
                                    color: Brand.color.secondary
                                }
                                Text {
                                    objectName: "idleHint"
                                    Layout.fillWidth: true
                                    text: OnboardingGateTexts.idleHint(root.gate.isBundledMode)
                                    font.pixelSize: Brand.type.footnote
                                    color: Brand.color.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                            RowLayout {
                                visible: root.gate.phase === OnboardingGateModel.Running
                                spacing: Brand.spacing.sm
                                Spinner {
                                    Layout.preferredWidth: 16
                                    Layout.preferredHeight: 16
                                }
                                Text {
                                    objectName: "runningLabel"
                                    text: OnboardingGateTexts.runningLabel
                                    font.pixelSize: Brand.type.body
                                    color: Brand.color.secondary
                                }
                            }
                            ColumnLayout {
                                visible: root.gate.phase === OnboardingGateModel.Done && root.gate.passed
                                Layout.fillWidth: true
                                spacing: Brand.spacing.sm
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: Brand.spacing.sm
                                    SymbolIcon {
                                        name: "checkmark.circle.fill"
                                        size: 15
                                        lineWidth: 1.5
                                        color: Brand.color.accent
                                    }
                                    Text {
                                        objectName: "readySummary"
                                        Layout.fillWidth: true
                                        text: root.gate.readySummary
                                        font.pixelSize: Brand.type.body
                                        font.weight: Font.DemiBold
                                        color: Brand.color.ink
                                        wrapMode: Text.Wrap
                                    }
                                }
                                AbstractButton {
                                    id: details
                                    objectName: "onboarding.preflightDetails"
                                    checkable: true
                                    checked: false
                                    implicitHeight: implicitContentHeight
                                    implicitWidth: implicitContentWidth
                                    Accessible.name: OnboardingGateTexts.readyDetailsTitle
                                    FocusRing {
                                        visible: details.visualFocus
                                    }
                                    contentItem: Text {
                                        text: (details.checked ? "▾ " : "▸ ") + OnboardingGateTexts.readyDetailsTitle
                                        font.pixelSize: Brand.type.footnote
                                        color: Brand.color.ink
                                    }
                                }
                                ColumnLayout {
                                    objectName: "detailRows"
                                    visible: details.checked
                                    Layout.fillWidth: true
                                    Layout.topMargin: Brand.spacing.xs
                                    spacing: Brand.spacing.sm
                                    Repeater {
                                        model: root.gate.passed ? root.gate.gateChecks : []
                                        CheckRow {
                                            required property var modelData
                                            Layout.fillWidth: true
                                            check: modelData
                                            accentColor: Brand.color.accent
                                            destructiveColor: Brand.color.destructive
                                            secondaryColor: Brand.color.secondary
                                            inkColor: Brand.color.ink
                                        }
                                    }
                                }
                            }
                            ColumnLayout {
                                visible: root.gate.phase === OnboardingGateModel.Done && !root.gate.passed
                                Layout.fillWidth: true
                                spacing: Brand.spacing.sm
                                Repeater {
                                    model: root.gate.passed ? [] : root.gate.gateChecks
                                    CheckRow {
                                        required property var modelData
                                        Layout.fillWidth: true
                                        check: modelData
                                        accentColor: Brand.color.accent
                                        destructiveColor: Brand.color.destructive
                                        secondaryColor: Brand.color.secondary
                                        inkColor: Brand.color.ink
                                    }
                                }
                                Banner {
                                    objectName: "failureBanner"
                                    Layout.fillWidth: true
                                    systemImage: "exclamationmark.triangle.fill"
                                    tint: Brand.color.destructive
                                    title: root.gate.failureTitle
                                    detail: root.gate.failureDetail
                                    inkColor: Brand.color.ink
                                    secondaryColor: Brand.color.secondary
                                    backgroundColor: Brand.color.background
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Brand.color.border
                        }

                        ReadinessChecklistView {
                            objectName: "readinessChecklist"
                            Layout.fillWidth: true
                            visible: root.gate.showChecklist
                            readiness: root.gate.readiness
                            settings: root.gate.settings
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Brand.color.border
                            visible: root.gate.showChecklist
                        }

                        // Privacy card.
                        RowLayout {
                            objectName: "privacyNote"
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            Accessible.role: Accessible.StaticText
                            Accessible.name: qsTr("%1. %2").arg(privacyTitle.text).arg(privacyDetail.text)
                            SymbolIcon {
                                Layout.alignment: Qt.AlignTop
                                name: root.gate.assistantIsLocal ? "lock.shield.fill" : "cloud"
                                size: 15
                                lineWidth: 1.5
                                color: root.gate.assistantIsLocal ? Brand.color.accent : Brand.color.secondary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: Brand.spacing.hair
                                Text {
                                    id: privacyTitle
                                    objectName: "privacyTitle"
                                    Layout.fillWidth: true
                                    text: root.gate.assistantIsLocal ? OnboardingGateTexts.privacyLocalTitle : OnboardingGateTexts.privacyCloudTitle
                                    font.pixelSize: Brand.type.footnote
                                    font.weight: Font.DemiBold
                                    color: Brand.color.ink
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    id: privacyDetail
                                    Layout.fillWidth: true
                                    text: root.gate.assistantIsLocal ? OnboardingGateTexts.privacyLocalDetail : OnboardingGateTexts.privacyCloudDetail
                                    font.pixelSize: Brand.type.caption
                                    color: Brand.color.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Brand.color.border
                        }

                        RowLayout {
                            objectName: "laterInSettingsNote"
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            SymbolIcon {
                                Layout.alignment: Qt.AlignTop
                                name: "gearshape"
                                size: 15
                                lineWidth: 1.5
                                color: Brand.color.secondary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: OnboardingGateTexts.laterInSettingsNote
                                font.pixelSize: Brand.type.footnote
                                color: Brand.color.secondary
                                wrapMode: Text.Wrap
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: Brand.color.border
                            visible: root.showsYouTube
                        }
                        Loader {
                            id: youtube
                            Layout.fillWidth: true
                            visible: root.showsYouTube
                            active: root.showsYouTube
                            // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
                            // reads of the ids around it are checked by hand.
                            // qmllint disable unqualified
                            sourceComponent: OnboardingYouTubeStepView {
                                step: root.gate.youtubeStep
                                picker: root.clientSecretPicker
                            }
                            // qmllint enable unqualified
                        }

                        // Actions.
                        ColumnLayout {
                            objectName: "actions"
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            RowLayout {
                                Layout.alignment: Qt.AlignHCenter
                                spacing: Brand.spacing.sm
                                Button {
                                    objectName: "quickTour"
                                    text: qsTr("Quick tour")
                                    font.pixelSize: Brand.type.body
                                    font.weight: Font.DemiBold
                                    onClicked: root.gate.startTour()
                                }
                                Button {
                                    objectName: "checkAgain"
                                    visible: root.gate.phase === OnboardingGateModel.Done
                                    text: qsTr("Check again")
                                    font.pixelSize: Brand.type.body
                                    font.weight: Font.DemiBold
                                    onClicked: root.gate.runPreflight()
                                }
                            }
                            PrimaryButton {
                                objectName: "onboarding.gate.primary"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 40
                                Tour.anchor: TourAnchorID.GetStarted
                                symbol: "arrow.right"
                                text: root.gate.primaryLabel
                                enabled: root.gate.primaryEnabled
                                onClicked: root.gate.performPrimary()
                            }
                            Text {
                                objectName: "testNote"
                                Layout.fillWidth: true
                                visible: root.gate.showsTestNote
                                //: Readiness: line under the Test connection button, what the test sends
                                text: qsTr("The test sends only a short question without project data.")
                                font.pixelSize: Brand.type.caption
                                color: Brand.color.secondary
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignHCenter
                            }
                            // The way forward without the open fix (without an assistant, say)
                            // is a full button beside the main one, not a faint link.
                            Button {
                                objectName: root.gate.secondaryIdentifier.length > 0 ? root.gate.secondaryIdentifier : "secondaryAction"
                                Layout.fillWidth: true
                                Layout.preferredHeight: 40
                                visible: root.gate.secondaryLabel.length > 0
                                text: root.gate.secondaryLabel
                                font.pixelSize: Brand.type.body
                                font.weight: Font.DemiBold
                                onClicked: root.gate.performSecondary()
                            }
                        }
                    }
                }
            }
        }
    }

    FolderDialog {
        id: folderDialog
        //: Open-panel confirm button (#293: neutral folder wording)
        acceptLabel: qsTr("Use this folder")
        onAccepted: root.gate.chooseRepo(selectedFolder)
    }

    DestinationConsentAlert {
        alert: root.gate.consentAlert
    }

    WelcomeOverlay {
        id: welcomeOverlay
        objectName: "welcomeOverlay"
        anchors.fill: parent
        visible: opacity > 0
        opacity: root.gate.showWelcome ? 1 : 0
        // Shown at once; only the dismissal fades.
        Behavior on opacity  {
            enabled: !Brand.reduceMotion && welcomeOverlay.opacity > 0
            NumberAnimation {
                duration: 250
                easing.type: Easing.OutQuad
            }
        }
        onDismissed: root.gate.dismissWelcome()
    }
}
