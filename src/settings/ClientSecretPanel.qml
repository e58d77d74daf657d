import QtQuick
import QtQuick.Dialogs
import Lumvarde.Settings

// The file panel that picks the OAuth client-secret file: JSON files only, one at a time,
// confirmed with "Use". The choice goes to the picker, which installs it and holds the message
// to show; closing the panel clears an earlier message.
FileDialog {
    id: root

    required property ClientSecretPicker picker

    fileMode: FileDialog.OpenFile
    //: File type of the client-secret panel
    nameFilters: [qsTr("JSON files (*.json)")]
    //: Open-panel confirm button
    acceptLabel: qsTr("Use")
    onAccepted: root.picker.use(root.selectedFile)
    onRejected: root.picker.cancel()
}
