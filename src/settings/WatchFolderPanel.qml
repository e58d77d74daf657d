import QtQuick
import QtQuick.Dialogs
import Lumvarde.Settings

// The folder panel of the watch folder: folders only, one at a time, confirmed with "Watch". A
// chosen folder becomes the watch folder and watching starts; a cancel changes nothing.
FolderDialog {
    id: root

    required property WatchFolderModel model

    //: Open-panel message for the watch folder
    title: qsTr("Choose the folder Lumvarde watches for new videos.")
    //: Open-panel confirm button: start watching the chosen folder
    acceptLabel: qsTr("Watch")
    currentFolder: root.model.panelFolder
    onAccepted: root.model.choose(root.selectedFolder)
}
