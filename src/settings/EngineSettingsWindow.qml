import QtQuick
import QtQuick.Window
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Settings

// The engine tab in a window of its own, until the settings window with its tab list hosts it.
Window {
    id: window

    required property EngineSettingsModel model

    title: qsTr("Engine")
    width: 560
    height: 640
    minimumWidth: 420
    minimumHeight: 360
    color: Brand.color.background

    EngineSettingsTab {
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        model: window.model
    }
}
