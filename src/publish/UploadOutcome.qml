import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// Below the form fields: the upload's progress while it runs; after success the video's address,
// then the schedule-later section or the row saying since when the video is public or unlisted.
ColumnLayout {
    id: root

    required property PublishViewModel form
    readonly property PublishModel model: form.model

    spacing: Brand.spacing.md
    visible: form.upload.outcome !== PublishUploadSection.Outcome.None

    ColumnLayout {
        objectName: "uploadProgress"
        Layout.fillWidth: true
        visible: root.form.upload.outcome === PublishUploadSection.Outcome.Progress
        spacing: Brand.spacing.sm
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Spinner {
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                text: qsTr("Uploading video…")
                font.weight: Font.Medium
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "uploadPercent"
                text: root.form.upload.percentText
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.secondary
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 100
            value: root.form.upload.progressValue
        }
        Text {
            objectName: "uploadDetail"
            Layout.fillWidth: true
            visible: root.form.upload.detail.length > 0
            text: root.form.upload.detail
            font.pixelSize: Brand.type.caption
            font.family: "monospace"
            color: Brand.color.secondary
        }
        Text {
            objectName: "uploadMessage"
            Layout.fillWidth: true
            visible: root.model.upload.message.length > 0
            text: root.model.upload.message
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
    }

    RowLayout {
        objectName: "uploadSuccess"
        Layout.fillWidth: true
        visible: root.form.upload.outcome === PublishUploadSection.Outcome.Success
        spacing: Brand.spacing.md
        SymbolIcon {
            name: "checkmark.circle.fill"
            size: 22
            color: Brand.color.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.hair
            Text {
                text: qsTr("Uploaded")
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
            Text {
                objectName: "watchURL"
                Layout.fillWidth: true
                text: root.form.upload.watchURL
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.accentText
            }
        }
        SymbolButton {
            objectName: "openInBrowser"
            symbol: "safari"
            text: qsTr("Open in browser")
            onClicked: PublishFormat.openInBrowser(root.form.upload.watchURL)
        }
    }

    ScheduleLaterSection {
        objectName: "scheduleLater"
        Layout.fillWidth: true
        visible: root.form.upload.afterSuccess === PublishUploadSection.AfterSuccess.Schedule
        form: root.form
    }
    RowLayout {
        objectName: "postUploadStatus"
        Layout.fillWidth: true
        visible: root.form.upload.afterSuccess === PublishUploadSection.AfterSuccess.Status && root.form.upload.statusText.length > 0
        spacing: Brand.spacing.xs
        SymbolIcon {
            name: root.form.upload.statusIcon
            size: 12
            lineWidth: 1.5
            color: Brand.color.secondary
        }
        Text {
            objectName: "postUploadStatusText"
            Layout.fillWidth: true
            text: root.form.upload.statusText
            elide: Text.ElideRight
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
    }
}
