import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

    // The settings window is not part of the first frame: it is made, a little at a time, once
    // the main window has drawn. A request before it is there opens it as soon as it is.
    property bool settingsWanted: false
    property string settingsTab: ""

    function showSettings(key) {
        if (settingsLoader.item) {
            (settingsLoader.item as SettingsWindow).showTab(key);
            return;
        }
        settingsWanted = true;
        settingsTab = key;
        settingsLoader.active = true;
    }

    readonly property bool settingsDue: window.app.mainWindowDrawn
    onSettingsDueChanged: if (settingsDue)
        window.afterFirstFrame()
    Component.onCompleted: if (settingsDue)
        window.afterFirstFrame()

    // The files of a project's jobs panel and review, read on the engine's loader thread once the
    // window has drawn: the first project shown does not have the window wait for them.
    property var viewsReadAhead: []
    function afterFirstFrame() {
        settingsLoader.active = true;
        if (viewsReadAhead.length === 0)
            viewsReadAhead = [Qt.createComponent("ProjectJobsPanel.qml", Component.Asynchronous), Qt.createComponent("ProjectReview.qml", Component.Asynchronous)];
    }

    // Without a window manager the size hints are only advice; hold the floor ourselves.
    onWidthChanged: if (width < minimumWidth)
        width = minimumWidth
    onHeightChanged: if (height < minimumHeight)
        height = minimumHeight

    menuBar: AppMenuBar {
        objectName: "menuBar"
        app: window.app
        canImport: rootView.showsShell
        onSettingsRequested: window.showSettings("")
        onCloseWindowRequested: window.close()
        onImportRequested: rootView.openImportPanel()
        onQuickTourRequested: rootView.startQuickTour()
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

    // "Show in Files" with nothing to show the file with: where the file is, above the sheet the
    // button sits in, until it is closed. Made the first time there is such a notice, then kept.
    Loader {
        active: RevealNotice.text.length > 0 || item !== null
        sourceComponent: Popup {
            objectName: "revealNotice"
            parent: Overlay.overlay
            z: 1000
            width: Math.min(parent ? parent.width - 2 * Brand.spacing.lg : 640, 640)
            x: parent ? (parent.width - width) / 2 : 0
            y: parent ? parent.height - height - Brand.spacing.lg : 0
            modal: false
            focus: false
            closePolicy: Popup.NoAutoClose
            visible: RevealNotice.text.length > 0
            padding: Brand.spacing.md
            background: Rectangle {
                radius: 10
                color: Brand.color.surface
                border.width: 1
                border.color: Brand.color.border
            }
            contentItem: RowLayout {
                spacing: Brand.spacing.sm
                SymbolIcon {
                    name: "folder"
                    size: 18
                    color: Brand.color.secondary
                }
                TextEdit {
                    objectName: "revealNoticeText"
                    Layout.fillWidth: true
                    text: RevealNotice.text
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    wrapMode: Text.Wrap
                }
                ToolButton {
                    objectName: "revealNoticeClose"
                    padding: Brand.spacing.xs
                    flat: true
                    Accessible.name: qsTr("Close message")
                    contentItem: SymbolIcon {
                        name: "xmark"
                        size: 12
                        lineWidth: 2.5
                        color: Brand.color.secondary
                    }
                    onClicked: RevealNotice.dismiss()
                }
            }
        }
    }

    // The question before quitting while work runs: made the first time it is asked, then kept.
    Loader {
        active: window.app.delegate.quitQuestionShown || item !== null
        Component.onCompleted: setSource("QuitQuestionDialog.qml", {
                "objectName": "quitQuestion",
                "delegate": window.app.delegate
            })
    }

    Loader {
        id: settingsLoader
        objectName: "settingsLoader"
        active: false
        asynchronous: true
        // Named by its file rather than written out here, so that its views are read only when
        // it is made, not with this window.
        Component.onCompleted: setSource("SettingsWindow.qml", {
                "app": window.app
            })
        onLoaded: {
            if (!window.settingsWanted)
                return;
            window.settingsWanted = false;
            (settingsLoader.item as SettingsWindow).showTab(window.settingsTab);
        }
    }

    Connections {
        target: window.app
        function onImportRequested() {
            rootView.openImportPanel();
        }
    }

    // Once made, the settings window follows the requests itself.
    Connections {
        target: window.app
        enabled: !settingsLoader.item
        function onSettingsTabRequested() {
            window.showSettings("");
        }
    }

    Shortcut {
        // Qt 6.4's linter does not see QtQuick's StandardKey.
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        context: Qt.ApplicationShortcut
        onActivated: window.app.delegate.requestQuit()
    }
    Shortcut {
        // Qt 6.4's linter does not see QtQuick's StandardKey.
        sequences: [StandardKey.Close] // qmllint disable unqualified
        onActivated: window.close()
    }
    Shortcut {
        // Qt 6.4's linter does not see QtQuick's StandardKey.
        sequences: [StandardKey.Open] // qmllint disable unqualified
        enabled: rootView.showsShell
        onActivated: rootView.openImportPanel()
    }
    Shortcut {
        // Qt 6.4's linter does not see QtQuick's StandardKey.
        sequences: [StandardKey.Preferences, "Ctrl+,"] // qmllint disable unqualified
        context: Qt.ApplicationShortcut
        onActivated: window.showSettings("")
    }
}
