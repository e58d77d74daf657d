import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// The watch-folder block of Settings › General: the switch, the status line with "Choose
// folder…", and what watching does. The switch shows the setting; the line shows the watcher.
ColumnLayout {
    id: root

    required property WatchFolderModel model

    // The folder panel is asked for: turning on without a folder, or "Choose folder…".
    signal folderPanelRequested
    onFolderPanelRequested: panel.open()

    spacing: Brand.spacing.xs

    SettingsRow {
        Layout.fillWidth: true
        //: Settings row label: new videos in a chosen folder are imported automatically
        title: qsTr("Watch a folder")
        Switch {
            id: toggle
            objectName: "watchFolderSwitch"
            checked: root.model.enabled
            Accessible.name: qsTr("Watch a folder")
            onToggled: {
                if (root.model.flipSwitch(checked))
                    root.folderPanelRequested();
                checked = Qt.binding(() => root.model.enabled);
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        WatchFolderStatusText {
            objectName: "watchFolderStatusLine"
            model: root.model
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
        Button {
            objectName: "chooseWatchFolder"
            //: Settings button: pick the folder to watch for new videos
            text: qsTr("Choose folder…")
            font.pixelSize: Brand.type.footnote
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.folderPanelRequested()
        }
    }
    Text {
        Layout.fillWidth: true
        //: Settings blurb under the watch-folder switch
        text: qsTr("New videos that arrive in this folder are imported like a drop and cut when automatic cutting is on. Videos already in it stay untouched.")
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }

    WatchFolderPanel {
        id: panel
        model: root.model
    }
}
