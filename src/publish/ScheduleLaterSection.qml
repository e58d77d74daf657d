import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Publish

// After an upload that is still private: the moment YouTube makes it public, sent as a step of
// its own.
ColumnLayout {
    id: root

    required property PublishViewModel form
    readonly property PublishModel model: form.model

    spacing: Brand.spacing.sm

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Brand.color.border
    }
    Text {
        text: qsTr("Schedule as public")
        font.pixelSize: Brand.type.body
        font.weight: Font.DemiBold
        color: Brand.color.ink
    }
    Text {
        Layout.fillWidth: true
        text: qsTr("Sets the time when the video becomes publicly visible. It stays private on YouTube and flips to public automatically at that time.")
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    DateTimeField {
        objectName: "schedulePicker"
        enabled: !root.form.upload.scheduleRunning
        label: qsTr("Publish on")
        value: root.model.setPublishAtDate
        minimum: root.form.earliestPublishDate
        onPicked: value => root.model.setPublishAtDate = value
    }
    RowLayout {
        objectName: "scheduleRunning"
        Layout.fillWidth: true
        visible: root.form.upload.scheduleRunning
        spacing: Brand.spacing.sm
        Spinner {
            implicitWidth: 16
            implicitHeight: 16
        }
        Text {
            text: qsTr("Setting schedule…")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "scheduleCancel"
            text: qsTr("Cancel")
            onClicked: root.form.cancelSchedule()
        }
    }
    RowLayout {
        objectName: "scheduleDone"
        Layout.fillWidth: true
        visible: root.form.upload.scheduleDone
        spacing: Brand.spacing.xs
        SymbolIcon {
            name: "checkmark.circle.fill"
            size: 12
            lineWidth: 1.5
            color: Brand.color.accent
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Publishing schedule set.")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.accent
        }
    }
    EngineFailureNote {
        objectName: "scheduleFailure"
        Layout.fillWidth: true
        visible: root.form.upload.scheduleFailure.shown
        presentation: root.form.upload.scheduleFailure
    }
    SymbolButton {
        objectName: "setSchedule"
        symbol: "calendar.badge.clock"
        visible: !root.form.upload.scheduleRunning
        text: qsTr("Set schedule")
        onClicked: root.form.setSchedule()
    }
}
