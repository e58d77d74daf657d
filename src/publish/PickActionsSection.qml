pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The buttons that start the thumbnail runs with the chosen portrait: the safe mode, the choice of
// its background, the experimental AI generation and, after a failed or skipped run, the emergency
// fallback; with the hints that say why a run cannot go yet.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick

    objectName: "actionButtons"
    spacing: Brand.spacing.xs

    FileDialog {
        id: backgroundDialog
        title: qsTr("Choose person-free background", "Open-panel prompt")
        acceptLabel: qsTr("Choose", "Open-panel confirm button")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.webp *.heic *.heif *.tif *.tiff *.gif *.bmp)")]
        onAccepted: root.pick.chooseBackgroundUrl(selectedFile)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        PrimaryButton {
            objectName: "realPortraitButton"
            text: qsTr("Real portrait (no drift)")
            symbol: "person.crop.square"
            enabled: root.pick.realPortraitEnabled
            onClicked: root.pick.runSafeMode()
        }
        Button {
            objectName: "backgroundButton"
            text: root.pick.backgroundButtonText
            font.pixelSize: Brand.type.caption
            enabled: root.pick.backgroundEnabled
            onClicked: backgroundDialog.open()
        }
        Button {
            objectName: "aiGenerateButton"
            text: qsTr("AI generate (experimental)")
            enabled: root.pick.aiEnabled
            onClicked: root.pick.runAi()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.pick.emergencyRowVisible
        spacing: Brand.spacing.sm
        Button {
            objectName: "thumbnail-emergency-fallback"
            text: qsTr("Use the real portrait as an emergency fallback")
            font.pixelSize: Brand.type.caption
            enabled: root.pick.emergencyFallbackEnabled
            onClicked: root.pick.runEmergencyFallback()
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "emergencyNote"
        Layout.fillWidth: true
        visible: root.pick.emergencyRowVisible
        text: qsTr("Marks the result as below the series standard, so publishing asks before it goes out.")
        font.pixelSize: Brand.type.caption2
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }

    component Hint: RowLayout {
        id: hint
        property string text
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            size: 10
            color: Brand.color.secondary
        }
        Label {
            Layout.fillWidth: true
            text: hint.text
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
    }
    Hint {
        objectName: "portraitHint"
        visible: root.pick.portraitHintVisible
        text: qsTr("Without a reference portrait the face drifts: pick a portrait or use Real portrait (no drift).")
    }
    Hint {
        objectName: "imagesHint"
        visible: root.pick.imagesHint.length > 0
        text: root.pick.imagesHint
    }
}
