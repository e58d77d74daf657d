import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Cut
import Lumvarde.Export
import Lumvarde.Review

// The detail settings of one review phase, as the adjust sheet shows them. Panes that write the
// cut wait while another step rewrites it; everything waits while the clip's automatic cut runs.
Item {
    id: root

    required property ReviewScreenModel screen
    required property int phase
    required property MediaPlayer player
    property bool playerReady: false
    // Places other parts of the review fill; empty until they do.
    property Component judgeBar: null
    property Component anomalyBar: null
    property Component anomalyScanBar: null
    property Component publishSection: null

    readonly property var panes: screen.panes

    function seek(seconds) {
        root.player.position = Math.round(seconds * 1000);
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.phase === 2 ? pausesContent : scrolled
    }

    // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
    // bound; the reads of the ids around its components (here and in the blocks below) are
    // checked by hand.
    // qmllint disable unqualified
    Component {
        id: heldLine
        Text {
            objectName: "adjust.held"
            visible: root.screen.heldText.length > 0
            text: root.screen.heldText
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: preview
        ReviewPreview {
            player: root.player
            // The sheet stands over the page, whose previews are still shown.
            takesPicture: true
            inset: 16
            isLoading: !root.playerReady
            maximumHeight: 260
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: scrolled
        SheetScrollSlot {
            Loader {
                Layout.fillWidth: true
                sourceComponent: heldLine
                visible: root.screen.heldText.length > 0
            }
            Loader {
                objectName: "adjust.phase." + root.phase
                Layout.fillWidth: true
                sourceComponent: [profileContent, gradeContent, null, noiseContent, null, exportContent, enhanceContent, publishContent][root.phase]
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: profileContent
        ContentProfileBanner {
            objectName: "adjust.contentProfile"
            enabled: root.panes.contentProfile
            detected: root.screen.detectedProfile
            keepMoreApplied: root.screen.keepMoreApplied
            model: root.screen.models.contentProfileModel
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: gradeContent
        ColumnLayout {
            spacing: 13
            Loader {
                Layout.fillWidth: true
                sourceComponent: preview
            }
            CutGradeView {
                objectName: "adjust.cutGrade"
                Layout.fillWidth: true
                enabled: root.panes.cutGrade
                model: root.screen.models.cutGradeModel
                autoApply: false
            }
            Loader {
                Layout.fillWidth: true
                active: root.screen.showsKeepMore
                visible: active
                sourceComponent: KeepMoreView {
                    objectName: "adjust.keepMore"
                    enabled: root.panes.keepMore
                    model: root.screen.models.keepMoreModel
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: pausesContent
        ColumnLayout {
            spacing: 0
            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.wide
                Layout.rightMargin: Brand.spacing.wide
                Layout.topMargin: 14
                active: root.judgeBar !== null
                visible: active
                sourceComponent: root.judgeBar
            }
            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.wide
                Layout.rightMargin: Brand.spacing.wide
                Layout.topMargin: Brand.spacing.sm
                active: root.screen.heldText.length > 0
                visible: active
                sourceComponent: heldLine
            }
            PauseAdjustPanel {
                objectName: "adjust.pauses"
                Layout.fillWidth: true
                Layout.fillHeight: true
                enabled: root.panes.pauses
                model: root.screen.models.pauseMapModel
                player: root.player
                source: root.screen.previewSource.toString()
                onSeek: seconds => root.seek(seconds)
                onApply: root.screen.closeAdjustSheet()
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: noiseContent
        ColumnLayout {
            spacing: 13
            Loader {
                objectName: "adjust.anomalyScanBar"
                Layout.fillWidth: true
                active: !root.screen.anomalyScanned && root.anomalyScanBar !== null
                visible: active
                sourceComponent: root.anomalyScanBar
            }
            Text {
                objectName: "adjust.noScanYet"
                Layout.fillWidth: true
                visible: !root.screen.anomalyScanned && root.anomalyScanBar === null
                text: qsTr("This cut has not been scanned for noise yet.")
                font.pixelSize: Brand.type.body
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
            Loader {
                Layout.fillWidth: true
                active: root.screen.anomalyScanned
                visible: active
                sourceComponent: preview
            }
            Loader {
                Layout.fillWidth: true
                active: root.screen.anomalyScanned && root.anomalyBar !== null
                visible: active
                sourceComponent: root.anomalyBar
            }
            Loader {
                Layout.fillWidth: true
                active: root.screen.anomalyScanned
                visible: active
                sourceComponent: AnomalyMapView {
                    objectName: "adjust.anomalies"
                    enabled: root.panes.anomalies
                    model: root.screen.models.anomalyModel
                    onSeek: seconds => root.seek(seconds)
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: exportContent
        ColumnLayout {
            spacing: 13
            Loader {
                Layout.fillWidth: true
                active: root.screen.exportSheetFailure.shown
                visible: active
                sourceComponent: EngineFailureNote {
                    presentation: root.screen.exportSheetFailure
                }
            }
            ExportPane {
                objectName: "adjust.export"
                Layout.fillWidth: true
                enabled: root.panes["export"]
                model: root.screen.models.exportModel
                settings: root.screen.models.settings
                isApproved: root.screen.isApproved
                sourceBlockReason: root.screen.sourceLock.blockReason
                assistantProblem: root.screen.assistantProblem
                onJumpToApprove: root.screen.jumpToApprove()
                onProduced: root.screen.outputProduced()
                onSetUpAssistant: root.screen.setUpAssistant()
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: enhanceContent
        EnhancePane {
            objectName: "adjust.enhance"
            enabled: root.panes.enhance
            model: root.screen.models.enhanceModel
            isApproved: root.screen.isApproved
            sourceBlockReason: root.screen.sourceLock.blockReason
            canJumpToApprove: true
            onJumpToApprove: root.screen.jumpToApprove()
            onProduced: root.screen.outputProduced()
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: publishContent
        Loader {
            objectName: "adjust.publishSlot"
            enabled: root.panes.publish
            active: root.publishSection !== null
            sourceComponent: root.publishSection
        }
    }
    // qmllint enable unqualified
}
