import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Publish

// The form's last rows: how the last upload ended, the limit warning, the gate and the publish
// button (Cancel while uploading).
ColumnLayout {
    id: root

    required property PublishViewModel form

    signal jumpToApprove

    spacing: Brand.spacing.sm

    EngineFailureNote {
        objectName: "uploadFailure"
        Layout.fillWidth: true
        visible: root.form.uploadFailure.shown
        presentation: root.form.uploadFailure
    }

    component WarningLine: RowLayout {
        property alias text: line.text
        property string symbol
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: parent.symbol
            size: 11
            lineWidth: 1.5
            color: Brand.color.destructive
        }
        Text {
            id: line
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
        }
    }

    WarningLine {
        objectName: "footerNotApproved"
        visible: root.form.notApprovedLine
        symbol: "lock.fill"
        text: qsTr("The cut isn’t approved: approve it first.")
    }
    // youtube.md keeps the chapters of an earlier cut: the upload would refuse it.
    WarningLine {
        objectName: "staleYoutubeMd"
        visible: root.form.gate === PublishViewModel.Gate.StaleYoutubeMd
        symbol: "exclamationmark.triangle.fill"
        text: qsTr("%1 was made for an earlier cut. Create it again above, then publish.").arg(EditFileNames.youtubeMd)
    }
    // What YouTube would refuse in the copy, naming the field; Publish waits until it is mended.
    WarningLine {
        objectName: "limitWarning"
        visible: root.form.copy.refusal.length > 0
        symbol: "exclamationmark.triangle.fill"
        text: root.form.copy.refusal
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        GateCallout {
            objectName: "approvalGate"
            visible: root.form.gate === PublishViewModel.Gate.Approval
            reason: qsTr("Approve first")
            actionLabel: qsTr("Go to approval")
            hasAction: root.form.hasJumpToApprove
            actionAccessibilityHint: qsTr("jumps to approval")
            lineLimit: 2
            onTriggered: root.jumpToApprove()
        }
        GateCallout {
            objectName: "accountGate"
            visible: root.form.gate === PublishViewModel.Gate.Account
            reason: qsTr("Connect a YouTube account first")
            lineLimit: 2
        }
        InfoPopoverButton {
            objectName: "accountGateInfo"
            visible: root.form.gate === PublishViewModel.Gate.Account
            tooltip: qsTr("How to connect a YouTube account")
            title: qsTr("No YouTube account")
            lines: [qsTr("Connect a YouTube account in Settings › YouTube.")]
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "uploadCancel"
            visible: root.form.uploading
            text: qsTr("Cancel")
            onClicked: root.form.model.cancel()
        }
        PrimaryButton {
            objectName: "publishButton"
            visible: !root.form.uploading
            enabled: root.form.publishEnabled
            symbol: "arrow.up.circle.fill"
            text: root.form.publishButtonTitle
            onClicked: root.form.handlePublishTap()
        }
    }
}
