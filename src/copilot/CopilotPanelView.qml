import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Copilot

// The Copilot side panel of the review screen: header, the chat with its cards, and the input
// row. It shows one Copilot and owns nothing of the conversation; every press calls the Copilot.
// Showing the panel loads the Copilot, hiding it cancels its work, dictation and voice.
Rectangle {
    id: view

    // What the panel decides and its input row.
    required property CopilotPanelViewModel panel
    // The Copilot of the open project.
    required property CopilotModel copilot
    // False once the header's close button was pressed; the owner hides the panel.
    signal closeRequested

    objectName: "copilotPanel"
    color: Brand.color.background
    implicitWidth: 320

    Binding {
        target: view.panel
        property: "chatPhase"
        value: view.copilot.phase
    }
    Binding {
        target: view.panel
        property: "isSending"
        value: view.copilot.isSending
    }
    Binding {
        target: view.panel
        property: "publishModel"
        value: view.copilot.publishModel
    }
    Binding {
        target: view.panel
        property: "consentLabel"
        value: view.copilot.consentDestinationLabel
    }
    Binding {
        target: view.panel
        property: "consentProvider"
        value: view.copilot.consentCardProvider
    }
    Binding {
        target: view.panel
        property: "hasWaitingQuestion"
        value: view.copilot.hasWaitingQuestion
    }
    Binding {
        target: view.panel
        property: "editDir"
        value: view.copilot.editDir
    }
    Binding {
        target: view.panel
        property: "executingProposal"
        value: view.copilot.isExecutingProposal
    }
    Binding {
        target: view.panel
        property: "proposal"
        value: view.copilot.pendingProposal
    }

    readonly property bool hasConfirmation: view.copilot.hasProposalResult

    function submit() {
        const text = view.panel.textToSend();
        if (text.length === 0)
            return;
        view.panel.sent(view.copilot.send(text));
    }
    // "Try again" of the assistant card and "Ask again" of the declined card: only while a card
    // phase still holds, so a second quick press finds the load already started.
    function reopen() {
        if (!view.panel.mayReopen())
            return;
        view.copilot.phase = CopilotModel.Phase.Idle;
        view.copilot.startLoad(false);
    }

    Component.onCompleted: if (visible)
        view.copilot.startLoad(false)
    Component.onDestruction: view.disappear()
    onVisibleChanged: visible ? view.copilot.startLoad(false) : view.disappear()
    // Dictation and voice end first, then the Copilot's turn in flight. Either may already be
    // gone when the review screen closes.
    function disappear() {
        if (view.panel)
            view.panel.disappear();
        if (view.copilot)
            view.copilot.cancel();
    }

    // A consent given elsewhere lets a Copilot that waits for it load at once. Looked at once the
    // change has settled: "Allow" on the card records the consent and moves on by itself, and a
    // second load then would only overtake its own.
    Connections {
        target: view.panel.settings ? view.panel.settings.assistant : null
        function onCopilotCloudConsentChanged() {
            // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
            Qt.callLater(view.loadIfWaitingForConsent); // qmllint disable type
        }
    }
    function loadIfWaitingForConsent() {
        if (view.panel.chatPhase === CopilotModel.Phase.NeedsConsent)
            view.copilot.startLoad(false);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 2 * Brand.spacing.sm
            color: Brand.color.surface
            RowLayout {
                id: header
                x: Brand.spacing.md
                y: Brand.spacing.sm
                width: parent.width - 2 * Brand.spacing.md
                spacing: Brand.spacing.sm
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.hair
                    Text {
                        text: qsTr("Copilot")
                        font.pixelSize: Brand.type.callout
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        objectName: "providerName"
                        text: view.copilot.headerName || ""
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                    Text {
                        objectName: "runNote"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: view.copilot.runNote || ""
                        wrapMode: Text.Wrap
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                }
                Spinner {
                    objectName: "sendingSpinner"
                    visible: view.copilot.isSending
                    implicitWidth: 16
                    implicitHeight: 16
                }
                CopilotButton {
                    objectName: "startPublish"
                    visible: view.panel.publishPhaseEnabled
                    enabled: !view.panel.publishStartDisabled
                    small: true
                    tinted: true
                    text: qsTr("Start publish")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Create %1 + thumbnail after approval").arg(EditFileNames.youtubeMd)
                    onClicked: view.copilot.startBeginPublishPhase()
                }
                CopilotIconButton {
                    objectName: "closeCopilot"
                    tip: qsTr("Close Copilot")
                    symbol: "xmark"
                    symbolSize: 11
                    onClicked: view.closeRequested()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        ListView {
            id: list
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Brand.spacing.sm
            topMargin: Brand.spacing.md
            bottomMargin: Brand.spacing.md
            leftMargin: Brand.spacing.md
            rightMargin: Brand.spacing.md
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            model: view.copilot.messages

            // One bubble per row; fromUser and text are the row's own.
            // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
            // bound; the reads of the ids around its components (here and in the blocks below) are
            // checked by hand.
            // qmllint disable unqualified
            delegate: MessageBubble {
                required property var model
                width: list.width - 2 * Brand.spacing.md
                provider: model.provider
            }
            // qmllint enable unqualified

            // qmllint disable unqualified
            header: ColumnLayout {
                width: list.width - 2 * Brand.spacing.md
                spacing: Brand.spacing.sm
                RowLayout {
                    objectName: "loadingPlaceholder"
                    visible: view.panel.chatPhase === CopilotModel.Phase.Loading
                    spacing: Brand.spacing.sm
                    Layout.margins: Brand.spacing.sm
                    CopilotSymbol {
                        name: "brain.head.profile"
                        size: 14
                    }
                    Text {
                        text: qsTr("Analyzing the video…")
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }
                Loader {
                    Layout.fillWidth: true
                    active: view.panel.phaseCard !== CopilotPanelViewModel.Card.None
                    visible: active
                    sourceComponent: view.panel.phaseCard === CopilotPanelViewModel.Card.Degradation ? bannerCard : view.panel.phaseCard === CopilotPanelViewModel.Card.ChooseAssistant ? chooseCard : view.panel.phaseCard === CopilotPanelViewModel.Card.Consent ? consentCard : declinedCard
                }
                Item {
                    implicitHeight: list.count > 0 ? 0 : -8
                }
            }
            // qmllint enable unqualified

            // qmllint disable unqualified
            footer: ColumnLayout {
                id: footer
                width: list.width - 2 * Brand.spacing.md
                spacing: Brand.spacing.sm
                Item {
                    implicitHeight: 0
                }
                CopilotConfirmationCard {
                    id: confirmation
                    visible: view.hasConfirmation
                    result: view.copilot.proposalResult || ""
                    onConfirmed: view.copilot.clearConfirmation()
                }
                Loader {
                    id: proposal
                    Layout.fillWidth: true
                    active: view.panel.proposalCard.hasProposal && !view.hasConfirmation
                    visible: active
                    sourceComponent: CopilotProposalCard {
                        panel: view.panel
                        onDecline: view.copilot.dismissProposal()
                        onApply: view.copilot.acceptPendingProposal()
                    }
                }
                RowLayout {
                    objectName: "executingPlaceholder"
                    visible: view.copilot.isExecutingProposal
                    spacing: Brand.spacing.sm
                    Layout.margins: Brand.spacing.sm
                    Spinner {
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Text {
                        text: qsTr("Applying suggestion…")
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }
                Loader {
                    id: publish
                    Layout.fillWidth: true
                    active: !!view.copilot.publishModel
                    visible: active
                    sourceComponent: CopilotPublishCard {
                        panel: view.panel
                        publish: view.copilot.publishModel
                        onDone: {
                            view.copilot.publishModel.reset();
                            view.copilot.teardownPublishModel();
                        }
                    }
                }
                RowLayout {
                    objectName: "publishStarting"
                    visible: view.panel.publishStarting
                    spacing: Brand.spacing.sm
                    Layout.margins: Brand.spacing.sm
                    Layout.fillWidth: true
                    Spinner {
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Starting publish phase…")
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }
                readonly property Item confirmationArea: confirmation
                readonly property Item proposalArea: proposal
                readonly property Item publishArea: publish
            }
            // qmllint enable unqualified

            // Brings the bottom of a card below the messages into view, once it has its place: the
            // footer lays its cards out after they appear, which grows the content.
            property Item revealing: null
            // The message the list last scrolled to, kept in view until the user scrolls.
            property int anchoredIndex: -1
            function reveal(target) {
                anchoredIndex = -1;
                revealing = target;
                // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
                Qt.callLater(list.scrollToRevealing); // qmllint disable type
            }
            function scrollToRevealing() {
                if (!revealing || !revealing.visible)
                    return;
                const bottom = revealing.mapToItem(list.contentItem, 0, revealing.height).y;
                const highest = list.contentHeight + list.originY + list.bottomMargin - list.height;
                const target = Math.max(list.originY - list.topMargin, Math.min(bottom + list.bottomMargin - list.height, highest));
                if (Math.abs(target - list.contentY) < 0.5)
                    return;
                scrollAnimation.to = target;
                scrollAnimation.restart();
            }
            // A panel shown anew places its messages before they and the list have their sizes
            // (bubbles wrap once they know their width, the panel takes its place after it is
            // made): whatever the list scrolled to is brought back into view as the sizes settle.
            // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
            onContentHeightChanged: Qt.callLater(list.keepAnchorInView) // qmllint disable type
            onHeightChanged: Qt.callLater(list.keepAnchorInView) // qmllint disable type
            function keepAnchorInView() {
                if (list.moving)
                    return;
                if (revealing) {
                    scrollToRevealing();
                } else if (anchoredIndex >= 0 && anchoredIndex < count) {
                    scrollAnimation.stop();
                    positionViewAtIndex(anchoredIndex, ListView.End);
                }
            }
            onMovementStarted: {
                revealing = null;
                anchoredIndex = -1;
            }
            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: Brand.reduceMotion ? 0 : 200
                easing.type: Easing.OutQuad
            }
            property int lastCount: 0
            onCountChanged: {
                if (count > 0 && count !== lastCount)
                    positionViewAtIndexAnimated(count - 1);
                lastCount = count;
            }
            function positionViewAtIndexAnimated(index) {
                // A card being brought into view lies below every message: showing its bottom
                // shows the end of the conversation too, so a message arriving meanwhile (the
                // first answer while the publish card fills) does not take the view from it.
                if (revealing && revealing.visible) {
                    // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
                    Qt.callLater(list.scrollToRevealing); // qmllint disable type
                    return;
                }
                revealing = null;
                anchoredIndex = index;
                // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
                Qt.callLater(() => {
                        // qmllint disable type
                        if (anchoredIndex !== index || index >= list.count)
                            return;
                        const before = list.contentY;
                        list.positionViewAtIndex(index, ListView.End);
                        const after = list.contentY;
                        list.contentY = before;
                        scrollAnimation.to = after;
                        scrollAnimation.restart();
                    });
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        CopilotInputRow {
            Layout.fillWidth: true
            panel: view.panel
            onSubmit: view.submit()
        }
    }

    // Scrolling to what appears: the proposal, the confirmation, the publish card.
    Connections {
        target: view.panel
        property bool hadProposal: false
        function onProposalChanged() {
            const has = view.panel.proposalCard.hasProposal;
            if (has && !hadProposal && list.footerItem)
                list.reveal(list.footerItem.proposalArea);
            hadProposal = has;
        }
    }
    onHasConfirmationChanged: if (hasConfirmation && list.footerItem)
        list.reveal(list.footerItem.confirmationArea)
    Connections {
        target: view.copilot
        property bool hadPublish: false
        function onPublishModelChanged() {
            const has = !!view.copilot.publishModel;
            if (has && !hadPublish && list.footerItem)
                list.reveal(list.footerItem.publishArea);
            hadPublish = has;
        }
    }

    // qmllint disable unqualified
    Component {
        id: bannerCard
        CopilotDegradationBanner {
            errorText: view.copilot.degradedText
            onRetry: view.copilot.retryAfterFailure()
        }
    }
    Component {
        id: chooseCard
        CopilotGateCard {
            objectName: "chooseAssistantCard"
            symbol: "person.crop.circle.badge.questionmark"
            title: qsTr("Choose an assistant")
            detail: qsTr("The local assistant does not answer (is LM Studio running?) and no other assistant is chosen. The Copilot sends nothing until you choose one.")
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                CopilotButton {
                    objectName: "chooseTryAgain"
                    text: qsTr("Try again")
                    onClicked: view.reopen()
                }
                Item {
                    Layout.fillWidth: true
                }
                CopilotButton {
                    text: qsTr("Assistant settings…")
                    prominent: true
                    onClicked: view.panel.openAssistantSettings()
                }
            }
        }
    }
    Component {
        id: consentCard
        CopilotGateCard {
            objectName: "consentCard"
            symbol: "cloud"
            title: view.panel.consentTitle
            detail: view.panel.consentDetail
            Component.onCompleted: view.panel.consentCardShown()
            Switch {
                id: framesSwitch
                objectName: "consentFramesSwitch"
                Layout.fillWidth: true
                text: qsTr("Assistant may send frames from the video")
                checked: view.panel.consentSendsFrames
                onToggled: view.panel.consentSendsFrames = checked
                contentItem: Text {
                    leftPadding: framesSwitch.indicator.width + framesSwitch.spacing
                    text: framesSwitch.text
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
            }
            Text {
                objectName: "consentFramesNote"
                Layout.fillWidth: true
                text: view.panel.consentFramesNote
                wrapMode: Text.Wrap
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                CopilotButton {
                    objectName: "consentDecline"
                    text: qsTr("Don't allow")
                    onClicked: if (view.panel.mayDecline())
                        view.copilot.phase = CopilotModel.Phase.ConsentDeclined
                }
                Item {
                    Layout.fillWidth: true
                }
                CopilotButton {
                    objectName: "consentAllow"
                    text: qsTr("Allow")
                    prominent: true
                    onClicked: view.copilot.allowCloudSending(view.panel.consentSendsFrames)
                }
            }
        }
    }
    Component {
        id: declinedCard
        CopilotGateCard {
            objectName: "declinedCard"
            symbol: "hand.raised"
            title: qsTr("Copilot is off")
            detail: view.panel.declinedDetail
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                CopilotButton {
                    objectName: "askAgain"
                    text: qsTr("Ask again")
                    onClicked: view.reopen()
                }
                Item {
                    Layout.fillWidth: true
                }
                CopilotButton {
                    text: qsTr("Assistant settings…")
                    onClicked: view.panel.openAssistantSettings()
                }
            }
        }
    }
    // qmllint enable unqualified

    // Voice mode sends audio to a cloud service: asked before the first session.
    Dialog {
        id: voiceDisclaimer
        objectName: "voiceDisclaimer"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(view.width - 24, 300)
        modal: true
        title: view.panel.inputRow.voiceDisclaimerTexts[0]
        visible: view.panel.inputRow.voiceDisclaimerShown
        closePolicy: Popup.CloseOnEscape
        contentItem: Text {
            text: view.panel.inputRow.voiceDisclaimerTexts[1]
            wrapMode: Text.Wrap
            font.pixelSize: Brand.type.footnote
            color: Brand.color.ink
        }
        footer: DialogButtonBox {
            CopilotButton {
                objectName: "voiceDisclaimerDecline"
                text: view.panel.inputRow.voiceDisclaimerTexts[3]
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
            CopilotButton {
                objectName: "voiceDisclaimerAccept"
                text: view.panel.inputRow.voiceDisclaimerTexts[2]
                prominent: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: view.panel.acceptVoiceDisclaimer()
        onRejected: view.panel.dismissVoiceDisclaimer()
    }
}
