import QtQuick
import QtQuick.Controls
import Lumvarde.App
import Lumvarde.Ui

// The application's menus. The application menu holds settings, the update item and quitting;
// the File menu the sample project.
MenuBar {
    id: root

    required property LumvardeApp app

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

    signal settingsRequested()
    signal closeWindowRequested()

    Menu {
            //: Application menu title
        title: qsTr("Lumvarde")
        MenuItem {
            //: Application menu item that opens the settings window
            text: qsTr("Settings…")
            onTriggered: root.settingsRequested()
        }
        MenuItem {
            objectName: "updateCheck"
            text: root.app.updateCheck.menuTitle
            enabled: root.app.updateCheck.available
            onTriggered: root.app.updateCheck.check()
        }
        MenuSeparator {}
        MenuItem {
            //: Application menu item that quits
            text: qsTr("Quit Lumvarde")
            onTriggered: root.app.delegate.requestQuit()
        }
    }

    Menu {
            //: File menu title
        title: qsTr("File")
        MenuItem {
            objectName: "openSampleProject"
            //: File menu item that imports the sample clip
            text: qsTr("Open Sample Project")
            onTriggered: root.app.openSampleProject()
        }
        MenuSeparator {}
        MenuItem {
            //: File menu item that closes the window; the application keeps running
            text: qsTr("Close Window")
            onTriggered: root.closeWindowRequested()
        }
    }
}
