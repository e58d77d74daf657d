import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Publish
import Lumvarde.Review

// The review of one project: the review column (the clip cockpit, or every step in one list) with
// the adjust sheet over it, and the Copilot's place beside it, or floating over it when the
// screen is narrow. The screen owns the preview's player.
Rectangle {
    id: root

    required property ReviewSession session

    // The Copilot panel, given the width it must take; the place stays empty without it.
    property Component copilotPanel: null
    // The Copilot's toggle for the headers; none without a panel.
    property Component copilotToggle: null
    // The review's bars, each replaceable; the publish step's card is given by its own subsystem.
    property Component sourceStatusBar: defaultSourceStatusBar
    property Component autoCutBanner: defaultAutoCutBanner
    property Component approvalGate: defaultApprovalGate
    property Component judgeBar: defaultJudgeBar
    property Component anomalyBar: defaultAnomalyBar
    property Component anomalyScanBar: defaultAnomalyScanBar
    property Component publishSection: null

    readonly property ReviewScreenModel screen: screenModel
    readonly property bool narrow: width < 960
    readonly property bool showsCopilot: screen.copilotVisible && copilotPanel !== null
    readonly property real floatingCopilotWidth: Math.max(260, Math.min(340, width * 0.42))
    readonly property bool playerReady: previewPlayer.mediaStatus === MediaPlayer.LoadedMedia || previewPlayer.mediaStatus === MediaPlayer.BufferedMedia || previewPlayer.mediaStatus === MediaPlayer.BufferingMedia || previewPlayer.mediaStatus === MediaPlayer.EndOfMedia

    color: Brand.color.background

    ReviewScreenModel {
        id: screenModel
        session: root.session
        sourceLock.available: sourceCheck.sourceAvailable
        sourceLock.statusText: sourceCheck.statusText
        sourceLock.autoHealing: sourceCheck.isAutoHealing
    }

    // One source check for the bar, the noise step and the export lock.
    SourceStatusModel {
        id: sourceCheck
        session: root.session
    }

    MediaPlayer {
        id: previewPlayer
        source: screenModel.previewSource
        // Without sound until it first plays (ReviewPreview.takeSound).
    }

    // Out of sight, whether another view covers the screen or it goes: the player pauses, so it
    // neither plays nor decodes, and keeps its source, since taking the source from a player stops
    // it and waits on the GUI thread, up to a second, until its pipeline stands still. Shown again,
    // the screen checks the source anew.
    function leave() {
        previewPlayer.pause();
        screenModel.end();
    }
    // Whether the review opens on the cockpit or on every step is known once the screen has
    // appeared (a running automatic cut opens every step); until then neither column is made, so a
    // review that opens on every step never builds a cockpit on the way.
    property bool columnChosen: false
    Component.onCompleted: {
        if (visible)
            screenModel.appear();
        columnChosen = true;
    }
    Component.onDestruction: screenModel.end()
    onVisibleChanged: visible ? screenModel.appear() : leave()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The review column
        Item {
            objectName: "review.column"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: cockpitScroll
                objectName: "review.cockpitScroll"
                anchors.fill: parent
                visible: !screenModel.isInStack
                contentWidth: width
                contentHeight: cockpitLoader.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                Rectangle {
                    width: cockpitScroll.width
                    height: Math.max(cockpitScroll.height, cockpitLoader.implicitHeight)
                    color: Brand.color.surface
                    // Made the first time the cockpit shows, and kept: a review that opens on every
                    // step does not build a cockpit it does not show.
                    Loader {
                        id: cockpitLoader
                        readonly property bool wanted: root.columnChosen && !screenModel.isInStack
                        property bool made: false
                        width: Math.min(parent.width, 880)
                        anchors.horizontalCenter: parent.horizontalCenter
                        active: made
                        onWantedChanged: if (wanted)
                            made = true
                        // qmllint disable unqualified
                        sourceComponent: ClipCockpitView {
                            objectName: "review.cockpit"
                            screen: screenModel
                            copilotToggle: root.copilotPanel !== null ? root.copilotToggle : null
                            sourceStatusBar: root.sourceStatusBar
                        }
                        // qmllint enable unqualified
                    }
                }
            }

            Loader {
                id: stackLoader
                objectName: "review.stackLoader"
                anchors.fill: parent
                active: screenModel.isInStack
                visible: active
                // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
                // bound; the reads of the ids around its components (here and in the blocks below) are
                // checked by hand.
                // qmllint disable unqualified
                sourceComponent: ReviewStack {
                    objectName: "review.stack"
                    screen: screenModel
                    player: previewPlayer
                    playerReady: root.playerReady
                    copilotToggle: root.copilotPanel !== null ? root.copilotToggle : null
                    sourceStatusBar: root.sourceStatusBar
                    autoCutBanner: root.autoCutBanner
                    approvalGate: root.approvalGate
                }
                // qmllint enable unqualified
            }
        }

        Rectangle {
            visible: root.showsCopilot && !root.narrow
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Brand.color.border
        }
        Loader {
            objectName: "review.copilotSide"
            visible: active
            active: root.showsCopilot && !root.narrow
            Layout.fillHeight: true
            Layout.preferredWidth: 320
            sourceComponent: root.copilotPanel
            onLoaded: item.width = Qt.binding(() => 320)
        }
    }

    // Narrow: the Copilot floats over the column.
    Rectangle {
        objectName: "review.copilotFloating"
        visible: root.showsCopilot && root.narrow
        z: 1
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Brand.spacing.md
        width: root.floatingCopilotWidth
        height: parent.height - 32
        radius: 10
        color: Brand.color.surface
        border.width: 1
        border.color: Brand.color.border
        clip: true
        Loader {
            anchors.fill: parent
            anchors.margins: 1
            active: parent.visible
            sourceComponent: root.copilotPanel
        }
    }

    // qmllint disable unqualified
    Component {
        id: defaultApprovalGate
        ApprovalGate {
            session: root.session
            // The gate stands in the step page; its guide counts as seen only inside the page's view.
            flickable: stackLoader.item ? stackLoader.item.flickable : null
            preview: Component {
                ReviewPreview {
                    player: previewPlayer
                    isLoading: !root.playerReady
                    maximumHeight: 260
                }
            }
            onSeek: seconds => previewPlayer.position = Math.round(seconds * 1000)
        }
    }
    Component {
        id: defaultSourceStatusBar
        SourceStatusBar {
            session: root.session
            model: sourceCheck
        }
    }
    Component {
        id: defaultAutoCutBanner
        AutoCutBanner {
            session: root.session
        }
    }
    Component {
        id: defaultJudgeBar
        JudgeBar {
            session: root.session
        }
    }
    Component {
        id: defaultAnomalyBar
        AnomalyBar {
            session: root.session
            sourceStatus: sourceCheck
        }
    }
    Component {
        id: defaultAnomalyScanBar
        AnomalyScanBar {
            session: root.session
            sourceStatus: sourceCheck
        }
    }
    // qmllint enable unqualified

    // The publish step: the YouTube assets panel and the upload form of the session's models.
    // qmllint disable unqualified
    Component {
        id: defaultPublishSection
        PublishStepCard {
            objectName: "review.publishCard"
            assetsModel: screenModel.models.youtubeAssetsModel
            publishModel: screenModel.models.publishModel
            settings: screenModel.models.settings
            isApproved: screenModel.isApproved
            hasJumpToApprove: true
            onJumpToApprove: screenModel.jumpToApprove()
        }
    }

    // qmllint enable unqualified
    CockpitAdjustSheet {
        id: sheet
        objectName: "review.adjustSheet"
        parent: Overlay.overlay
        clipName: screenModel.cockpit.clipName
        stepTitle: screenModel.adjustSheetTitle
        // Copied on the model's notice rather than bound: opening and closing tell the model,
        // which notifies again while a binding on it would still be evaluating.
        property int phase: -1
        Connections {
            target: screenModel
            function onChanged() {
                sheet.phase = screenModel.adjustSheetPhase;
            }
        }
        onPhaseChanged: {
            // Export and enhance read the source: it is looked at again each time they are drawn.
            if (phase === 5 || phase === 6)
                sourceCheck.recheck();
            phase >= 0 ? open() : close();
        }
        Component.onCompleted: phase = screenModel.adjustSheetPhase
        onCloseRequested: screenModel.closeAdjustSheet()
        // Qt 6.4 makes no bound component through a Loader, so this file is not bound; the component's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        content: Component {
            AdjustContent {
                enabled: !screenModel.autoCutActive
                screen: screenModel
                phase: Math.max(0, sheet.phase)
                player: previewPlayer
                playerReady: root.playerReady
                judgeBar: root.judgeBar
                anomalyBar: root.anomalyBar
                anomalyScanBar: root.anomalyScanBar
                publishSection: root.publishSection !== null ? root.publishSection : defaultPublishSection
            }
        }
        // qmllint enable unqualified
    }
}
