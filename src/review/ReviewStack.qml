import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Cut
import Lumvarde.Review
import Lumvarde.Tour

// Every step of the review in one scrolling page: the title with the way back to the cockpit, the
// source and automatic-cut bars, the eight step sections and the tools. It follows the phase the
// review is at and takes the jump to the approval.
Rectangle {
    id: root

    required property ReviewScreenModel screen
    required property MediaPlayer player
    property bool playerReady: false
    property Component copilotToggle: null
    // Places other parts of the review fill; empty until they do.
    property Component sourceStatusBar: null
    property Component autoCutBanner: null
    // The approval step's body; the approve bar alone when nobody gives one.
    property Component approvalGate: defaultApprovalGate

    color: Brand.color.background

    // The page's scrolling container: what lies in it is in view only inside it.
    readonly property Flickable flickable: flick
    // Which panes may be used now, by name.
    readonly property var panes: screen.panes

    function sectionItem(phase) {
        return sections.itemAt(phase);
    }

    // Where the page is scrolling to; kept while the scroll runs, so that sections folding or
    // unfolding meanwhile move the aim with them.
    property Item scrollAim: null

    function scrollTo(item) {
        if (!item)
            return;
        scrollAim = item;
        aim();
    }

    function aim() {
        if (!scrollAim)
            return;
        const y = scrollAim.mapToItem(page, 0, 0).y - 24;
        const to = Math.max(0, Math.min(y, flick.contentHeight - flick.height));
        if (scroller.running && Math.abs(scroller.to - to) < 1)
            return;
        reaiming = true;
        scroller.stop();
        reaiming = false;
        scroller.from = flick.contentY;
        scroller.to = to;
        scroller.start();
    }
    property bool reaiming: false

    function jumpToApprove() {
        const section = sectionItem(4);
        if (!section)
            return;
        // An approval already given is folded away: the jump opens it to reach its bar.
        section.unfold();
        root.scrollTo(section.gate);
    }

    function takeApproveJump() {
        if (!root.screen.pendingApproveJump)
            return;
        root.screen.consumeApproveJump();
        // A later turn, once the sections laid themselves out.
        // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
        Qt.callLater(root.jumpToApprove); // qmllint disable type
    }

    Component.onCompleted: takeApproveJump()
    // The model notifies everything through one signal; these follow the values themselves.
    property bool pending: screen.pendingApproveJump
    // A later turn: taking the jump clears the value this binding is still delivering.
    // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
    onPendingChanged: Qt.callLater(root.takeApproveJump) // qmllint disable type
    property int target: screen.scrollTargetPhase
    // A later turn, once the sections folded and unfolded for the new phase.
    // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
    onTargetChanged: Qt.callLater(root.scrollToTarget) // qmllint disable type
    function scrollToTarget() {
        scrollTo(sectionItem(target));
    }

    NumberAnimation {
        id: scroller
        objectName: "reviewStack.scroller"
        target: flick
        property: "contentY"
        duration: 300
        easing.type: Easing.OutQuad
        onStopped: {
            if (root.reaiming)
                return;
            root.scrollAim = null;
            flick.returnToBounds();
        }
    }

    // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
    // bound; the reads of the ids around its components (here and in the blocks below) are
    // checked by hand.
    // qmllint disable unqualified
    Component {
        id: defaultApprovalGate
        ApproveBar {
            model: root.screen.models.approveModel
        }
    }

    // qmllint enable unqualified
    Flickable {
        id: flick
        objectName: "reviewStack.scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
        // A page that grew or shrank while scrolling moves the aim; one that grew shorter never
        // leaves the view past its end.
        onContentHeightChanged: {
            if (scroller.running)
                root.aim();
            else
                returnToBounds();
        }

        ColumnLayout {
            id: page
            x: 24
            y: 24
            width: flick.width - 48
            spacing: Brand.spacing.lg

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    objectName: "reviewStack.title"
                    Layout.fillWidth: true
                    text: root.screen.cockpit.clipName
                    font.pixelSize: Brand.type.title2
                    font.bold: true
                    color: Brand.color.ink
                    elide: Text.ElideRight
                }
                LinkButton {
                    objectName: "reviewStack.backToCockpit"
                    text: "\u2039 " + qsTr("Back to cockpit")
                    pixelSize: Brand.type.body
                    onClicked: root.screen.backToCockpit()
                }
                Loader {
                    active: root.copilotToggle !== null
                    visible: active
                    sourceComponent: root.copilotToggle
                }
            }

            Loader {
                objectName: "reviewStack.sourceStatusBar"
                Layout.fillWidth: true
                active: root.sourceStatusBar !== null
                // The bars take no room while they have nothing to say. Their height says so:
                // their own visibility follows this Loader's and would keep it hidden for good.
                visible: status === Loader.Ready && (item as Item).implicitHeight > 0
                sourceComponent: root.sourceStatusBar
            }
            Loader {
                objectName: "reviewStack.autoCutBanner"
                Layout.fillWidth: true
                active: root.autoCutBanner !== null
                // The bars take no room while they have nothing to say. Their height says so:
                // their own visibility follows this Loader's and would keep it hidden for good.
                visible: status === Loader.Ready && (item as Item).implicitHeight > 0
                sourceComponent: root.autoCutBanner
            }

            Text {
                objectName: "reviewStack.held"
                Layout.fillWidth: true
                visible: root.screen.heldText.length > 0
                text: root.screen.heldText
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.lg
                enabled: !root.screen.autoCutActive

                Repeater {
                    id: sections
                    model: root.screen.stepSections
                    // qmllint disable unqualified
                    delegate: ColumnLayout {
                        id: section
                        required property var record
                        required property int index
                        property Item gate: null
                        function unfold() {
                            stepper.expanded = true;
                        }
                        objectName: "reviewStack.step." + record.phase
                        // The quick tour points at the pause and export steps.
                        Tour.anchor: record.phase === 2 ? TourAnchorID.PauseMap : record.phase === 5 ? TourAnchorID.ExportSection : TourAnchorID.None
                        Layout.fillWidth: true
                        spacing: Brand.spacing.sm

                        StepperSectionView {
                            id: stepper
                            Layout.fillWidth: true
                            number: section.record.number
                            title: section.record.title
                            stepState: section.record.state
                            summary: section.record.summary
                            content: section.record.phase === 4 ? gateBody : adjustRow
                        }

                        Component {
                            id: gateBody
                            ColumnLayout {
                                id: gateRoot
                                objectName: "approveGate"
                                spacing: Brand.spacing.sm
                                Component.onCompleted: section.gate = gateRoot
                                Component.onDestruction: if (section.gate === gateRoot)
                                    section.gate = null
                                Loader {
                                    Layout.fillWidth: true
                                    sourceComponent: root.approvalGate
                                }
                            }
                        }

                        Component {
                            id: adjustRow
                            RowLayout {
                                AbstractButton {
                                    id: adjust
                                    objectName: "adjustRow." + section.record.phase
                                    implicitWidth: contentItem.implicitWidth + 20
                                    implicitHeight: contentItem.implicitHeight + 12
                                    Accessible.name: section.record.title
                                    Accessible.description: qsTr("Opens the detail settings for this run.")
                                    onClicked: root.screen.openAdjustSheet(section.record.phase)
                                    background: Rectangle {
                                        radius: 7
                                        color: Brand.color.surface2
                                        border.width: adjust.visualFocus ? 2 : 0
                                        border.color: Brand.color.accent
                                    }
                                    contentItem: Text {
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        text: qsTr("Adjust \u25B8")
                                        font.pixelSize: Brand.type.caption
                                        color: Brand.color.accentText
                                    }
                                }
                                Item {
                                    Layout.fillWidth: true
                                }
                            }
                        }

                        Loader {
                            objectName: "renderFailure"
                            Layout.fillWidth: true
                            active: section.record.renderFailure.shown
                            visible: active
                            sourceComponent: Component {
                                EngineFailureNote {
                                    presentation: section.record.renderFailure
                                }
                            }
                        }

                        // The two notes below are made the first time their step shows them, then
                        // kept: most steps never do, and the page is built in one pass.
                        Loader {
                            readonly property bool shown: section.record.phase === 5 && root.screen.stoppedExportNotice.length > 0
                            Layout.fillWidth: true
                            active: shown || item !== null
                            visible: shown
                            sourceComponent: Component {
                                StoppedExportNote {
                                    objectName: "stoppedExport"
                                    notice: root.screen.stoppedExportNotice
                                    onExportAgain: root.screen.exportAgain()
                                }
                            }
                        }

                        Loader {
                            readonly property bool shown: section.record.showsExportFirst
                            Layout.fillWidth: true
                            active: shown || item !== null
                            visible: shown
                            sourceComponent: Component {
                                GateCallout {
                                    objectName: "exportFirst"
                                    //: Gate callout reason: Enhance and Publish wait for a finished export
                                    reason: qsTr("Export first")
                                    //: Gate callout action
                                    actionLabel: qsTr("Go to export")
                                    hasAction: true
                                    //: Gate callout action hint
                                    actionAccessibilityHint: qsTr("opens the export step")
                                    lineLimit: 2
                                    onTriggered: root.screen.openAdjustSheet(5)
                                }
                            }
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            ReviewToolsSection {
                objectName: "reviewStack.tools"
                Layout.fillWidth: true
                enabled: !root.screen.autoCutActive

                ReviewPreview {
                    Layout.fillWidth: true
                    Layout.maximumHeight: 320
                    player: root.player
                    inset: 16
                    isLoading: !root.playerReady
                    maximumHeight: 320
                }
                ForceCutView {
                    objectName: "reviewStack.forceCut"
                    Layout.fillWidth: true
                    enabled: root.panes.forceCut
                    model: root.screen.models.forceCutModel
                    player: root.player
                }
            }
        }
    }
}
