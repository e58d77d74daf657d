import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui

// The application's menus. The application menu holds settings, the update item and quitting;
// the File menu importing, the sample project and closing the window. Each item shows its
// shortcut; the shortcuts themselves live in the main window.
MenuBar {
    id: root

    required property LumvardeApp app
    // Importing needs the main shell, which shows once the application is set up.
    property bool canImport: false

    background: Rectangle {
        implicitHeight: 24
        color: Brand.color.surface
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Brand.color.border
        }
    }
    delegate: MenuBarItem {
        id: menuBarItem
        contentItem: Text {
            text: menuBarItem.text
            font: menuBarItem.font
            color: Brand.color.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: menuBarItem.highlighted ? Brand.color.surface2 : "transparent"
        }
    }

    signal settingsRequested
    signal closeWindowRequested
    signal importRequested
    signal quickTourRequested

    // A menu as wide as its widest item, so no text is cut.
    component AppMenu: Menu {
        id: menu
        width: {
            let widest = 0;
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i);
                if (entry)
                    widest = Math.max(widest, entry.implicitWidth);
            }
            return Math.max(200, widest + menu.leftPadding + menu.rightPadding);
        }
    }

    // An item with its shortcut at the right; a disabled one is drawn faded. None has a submenu
    // or a check mark, so the style's arrow and check box (pictures, made with the window) are
    // not made.
    component AppMenuItem: MenuItem {
        id: entry
        property string shortcutText: ""
        arrow: null
        indicator: null
        contentItem: RowLayout {
            spacing: Brand.spacing.lg
            opacity: entry.enabled ? 1 : 0.45
            Text {
                text: entry.text
                font: entry.font
                color: entry.enabled ? Brand.color.ink : Brand.color.secondary
                Layout.fillWidth: true
                verticalAlignment: Text.AlignVCenter
            }
            Text {
                visible: entry.shortcutText.length > 0
                text: entry.shortcutText
                font: entry.font
                color: Brand.color.secondary
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    AppMenu {
        objectName: "applicationMenu"
        //: Application menu title
        title: qsTr("Lumvarde")
        AppMenuItem {
            objectName: "settingsItem"
            //: Application menu item that opens the settings window
            text: qsTr("Settings…")
            shortcutText: "Ctrl+,"
            onTriggered: root.settingsRequested()
        }
        AppMenuItem {
            objectName: "updateCheck"
            text: root.app.updateCheck.menuTitle
            enabled: root.app.updateCheck.available
            onTriggered: root.app.updateCheck.check()
        }
        MenuSeparator {
        }
        AppMenuItem {
            objectName: "quitItem"
            //: Application menu item that quits
            text: qsTr("Quit Lumvarde")
            shortcutText: "Ctrl+Q"
            onTriggered: root.app.delegate.requestQuit()
        }
    }

    AppMenu {
        objectName: "fileMenu"
        //: File menu title
        title: qsTr("File")
        AppMenuItem {
            objectName: "importItem"
            //: File menu item that opens the import panel
            text: qsTr("Import…")
            shortcutText: "Ctrl+O"
            enabled: root.canImport
            onTriggered: root.importRequested()
        }
        AppMenuItem {
            objectName: "openSampleProject"
            //: File menu item that imports the sample clip
            text: qsTr("Open Sample Project")
            onTriggered: root.app.openSampleProject()
        }
        MenuSeparator {
        }
        AppMenuItem {
            objectName: "closeWindowItem"
            //: File menu item that closes the window; the application keeps running
            text: qsTr("Close Window")
            shortcutText: "Ctrl+W"
            onTriggered: root.closeWindowRequested()
        }
    }

    AppMenu {
        objectName: "helpMenu"
        //: Help menu title
        title: qsTr("Help")
        AppMenuItem {
            objectName: "showQuickTour"
            //: Help menu item that starts the coach-mark tour
            text: qsTr("Show Quick Tour")
            onTriggered: root.quickTourRequested()
        }
    }
}
