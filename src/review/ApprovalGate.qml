import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut
import Lumvarde.Review
import Lumvarde.Tour

// The body of the approval step: everything that may stand between the proposed cut and its
// approval above the approve control, and the first-run guide and the cut list below it.
ColumnLayout {
    id: root

    required property ReviewSession session
    // Facts come from the session; a fixture may hand in a model of its own.
    property ApprovalGateModel model: ApprovalGateModel {
        session: root.session
    }
    // The scroll view that holds the gate, for the guide's visibility reports.
    property Flickable flickable
    // The review's preview above the cut list, and whether its picture is still loading.
    property Component preview

    // A row of the cut list asked for an exact seek to this second.
    signal seek(real seconds)

    spacing: Brand.spacing.sm

    component BorderedButton: Button {
        id: bordered
        leftPadding: Brand.spacing.snug
        rightPadding: Brand.spacing.snug
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        contentItem: Text {
            text: bordered.text
            font.pixelSize: Brand.type.body
            color: Brand.color.accentText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            implicitWidth: 72
            radius: 6
            color: bordered.down ? Brand.color.border : Brand.color.background
            border.width: 1
            border.color: Brand.color.border
            FocusRing {
                target: bordered
                visible: bordered.visualFocus
            }
        }
    }

    GateCallout {
        objectName: "approvalGate.newerBuild"
        Layout.fillWidth: true
        visible: root.model.newerBuildReason.length > 0
        reason: root.model.newerBuildReason
        lineLimit: 2
    }

    WarningsSection {
        objectName: "approvalGate.openWarnings"
        Layout.fillWidth: true
        warnings: root.model.openWarnings
        headline: root.model.openWarningsHeadline
        explanation: root.model.openWarningsExplanation
        boxed: true
    }

    BorderedButton {
        objectName: "approvalGate.dismiss"
        visible: root.model.showsDismiss
        text: qsTr("Dismiss warning…")
        onClicked: if (root.session)
            root.session.beginRedactionDismiss()
    }

    WarningsSection {
        objectName: "approvalGate.runWarnings"
        Layout.fillWidth: true
        warnings: root.model.runWarnings
        headline: root.model.runWarningsHeadline
        explanation: root.model.runWarningsExplanation
        boxed: true
    }

    Repeater {
        model: root.model.runInfo
        delegate: RowLayout {
            id: infoRow
            required property string modelData
            objectName: "approvalGate.info"
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: "info.circle"
                size: 12
                color: Brand.color.secondary
                Accessible.ignored: true
            }
            TextEdit {
                Layout.fillWidth: true
                text: infoRow.modelData
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WordWrap
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                clip: true
                Layout.maximumHeight: Math.ceil(infoMetrics.lineSpacing * 12)
                FontMetrics {
                    id: infoMetrics
                    font.pixelSize: Brand.type.caption
                }
                HoverHandler {
                    id: infoHover
                }
                ToolTip.visible: infoHover.hovered
                ToolTip.text: infoRow.modelData
            }
        }
    }

    Loader {
        objectName: "approveGate"
        Layout.fillWidth: true
        Tour.anchor: TourAnchorID.ApproveBar
        active: root.model.approveModel !== null
        // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
        // bound; the reads of the ids around its components (here and in the blocks below) are
        // checked by hand.
        // qmllint disable unqualified
        sourceComponent: ApproveBar {
            model: root.model.approveModel
        }
        // qmllint enable unqualified
    }

    Loader {
        objectName: "approvalGate.guide"
        Layout.fillWidth: true
        active: root.model.showsGuide && root.model.guideModel !== null
        // qmllint disable unqualified
        sourceComponent: FirstAutoCutGuideView {
            guide: root.model.guideModel
            flickable: root.flickable
        }
        // qmllint enable unqualified
    }

    Loader {
        objectName: "approvalGate.cutList"
        Layout.fillWidth: true
        active: root.model.cutListModel !== null
        // qmllint disable unqualified
        sourceComponent: CutListSection {
            model: root.model.cutListModel
            refreshKey: root.model.cutListRefreshKey
            preview: root.preview
            onSeek: seconds => root.seek(seconds)
        }
        // qmllint enable unqualified
    }

    Dialog {
        objectName: "approvalGate.confirmDismiss"
        visible: root.session ? root.session.confirmsRedactionDismiss : false
        modal: true
        width: 420
        padding: Brand.spacing.md
        anchors.centerIn: Overlay.overlay
        title: qsTr("Dismiss the redaction warning?")
        Label {
            width: 388
            wrapMode: Text.WordWrap
            text: qsTr("Review and dismiss the redaction warnings only after checking that every passage that must stay hidden is fully redacted. The warnings are then gone for this project, and auto-cut may approve on its own again.")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "approvalGate.confirmDismiss.dismiss"
                text: qsTr("Dismiss warning")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole // qmllint disable type
                onClicked: root.model.confirmRedactionDismiss()
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
                onClicked: root.session.cancelRedactionDismiss()
            }
        }
        onRejected: if (root.session)
            root.session.cancelRedactionDismiss()
    }

    Dialog {
        objectName: "approvalGate.dismissFailed"
        visible: root.session ? root.session.redactionDismissFailed : false
        modal: true
        width: 420
        padding: Brand.spacing.md
        anchors.centerIn: Overlay.overlay
        Label {
            width: 388
            wrapMode: Text.WordWrap
            text: qsTr("The warning could not be dismissed. Check that the project folder is writable and try again. The warning remains open.")
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Close")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                onClicked: root.session.closeRedactionDismissFailure()
            }
        }
    }
}
