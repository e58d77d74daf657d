import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumvarde.App
import Lumvarde.Tour
import Lumvarde.Ui

// The main window: the set-up gate or the main shell, the application's menus, the quit
// question and the settings window. Closing it only hides it; the application keeps running.
BrandWindow {
    id: window
    objectName: "main"

    required property LumvardeApp app

    readonly property int defaultWidth: 1100
    readonly property int defaultHeight: 720

    title: qsTr("Lumvarde")
    width: defaultWidth
    height: defaultHeight
    minimumWidth: 880
    minimumHeight: 560
    visible: false

    // Without a window manager the size hints are only advice; hold the floor ourselves.
    onWidthChanged: if (width < minimumWidth) width = minimumWidth
    onHeightChanged: if (height < minimumHeight) height = minimumHeight

    menuBar: AppMenuBar {
        objectName: "menuBar"
        app: window.app
        canImport: rootView.showsShell
        onSettingsRequested: settingsWindow.showTab("")
        onCloseWindowRequested: window.close()
        onImportRequested: rootView.openImportPanel()
        onQuickTourRequested: window.app.tour.restartMainShellTour(rootView.selectedProjectHasCut())
    }

    // The update banner sits above the window's content and pushes it down.
    UpdateReadyBanner {
        id: updateBanner
        objectName: "updateBanner"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        model: window.app.updateReadyModel
    }

    RootView {
        id: rootView
        objectName: "rootView"
        anchors.top: updateBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        app: window.app
    }

    // Over everything of the window, the set-up gate and the main shell alike.
    TourOverlay {
        objectName: "tourOverlay"
        anchors.fill: parent
        tour: window.app.tour
    }

    QuitQuestionDialog {
        objectName: "quitQuestion"
        delegate: window.app.delegate
    }

    SettingsWindow {
        id: settingsWindow
        app: window.app
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.app.delegate.requestQuit()
    }
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }
    Shortcut {
        sequences: [StandardKey.Open]
        enabled: rootView.showsShell
        onActivated: rootView.openImportPanel()
    }
    Shortcut {
        sequences: [StandardKey.Preferences, "Ctrl+,"]
        context: Qt.ApplicationShortcut
        onActivated: settingsWindow.showTab("")
    }
}
