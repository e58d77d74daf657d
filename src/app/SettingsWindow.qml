import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Lumvarde.App
import Lumvarde.Pipeline
import Lumvarde.Ui

// The settings window: a list of tabs beside the selected tab's page. Hidden until asked for;
// closing it only hides it again.
BrandWindow {
    id: root
    objectName: "settingsWindow"

    required property LumvardeApp app

    // Tabs in order; a later subsystem adds its page here.
    readonly property var tabs: [
        //: Settings tab
        { key: "general", title: qsTr("General") },
        //: Settings tab
        { key: "engine", title: qsTr("Engine") }
    ]
    property int currentIndex: 0

    //: Settings window title
    title: qsTr("Settings")
    width: 720
    height: 480
    minimumWidth: 560
    minimumHeight: 360
    visible: false

    // Shows the window on the tab a view asked for, else on the tab of that key, or on the
    // current tab for an unknown key.
    function showTab(key) {
        const requested = app.takeRequestedSettingsTab()
        if (requested.length > 0)
            key = requested
        for (let i = 0; i < tabs.length; ++i) {
            if (tabs[i].key === key)
                currentIndex = i
        }
        show()
        raise()
        requestActivate()
    }

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: root.close()
    }

    Connections {
        target: root.app
        function onSettingsTabRequested() { root.showTab("") }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 180
            color: Brand.color.surface
            ListView {
                anchors.fill: parent
                anchors.topMargin: Brand.spacing.md
                model: root.tabs
                delegate: ItemDelegate {
                    id: tab
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    text: modelData.title
                    leftPadding: Brand.spacing.wide
                    contentItem: Text {
                        text: tab.text
                        font.pixelSize: Brand.type.body
                        color: Brand.color.ink
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: Brand.spacing.sm
                        anchors.rightMargin: Brand.spacing.sm
                        radius: 7
                        color: tab.index === root.currentIndex ? Brand.color.surface2 : "transparent"
                        FocusRing { target: tab }
                    }
                    Accessible.selected: index === root.currentIndex
                    onClicked: root.currentIndex = index
                    Keys.onReturnPressed: tab.clicked()
                    Keys.onEnterPressed: tab.clicked()
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.currentIndex

            SheetScrollSlot {
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.md
                    BrandWordmark {
                        Layout.fillWidth: true
                        animateAccent: false
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Brand.strings.author
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        objectName: "updateLine"
                        Layout.fillWidth: true
                        visible: !root.app.updateCheck.available
                        text: root.app.updateCheck.settingsLine
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                    Button {
                        visible: root.app.updateCheck.available
                        text: root.app.updateCheck.menuTitle
                        onClicked: root.app.updateCheck.check()
                    }
                    // Made afresh each time the window shows, so the key field is refilled.
                    Loader {
                        objectName: "voiceSettingsLoader"
                        Layout.fillWidth: true
                        active: root.visible
                        sourceComponent: VoiceSettingsSection {
                            section: root.app.makeVoiceSettings()
                        }
                    }
                }
            }

            // The checks run while the tab shows.
            Loader {
                objectName: "engineTab"
                active: root.currentIndex === 1 && root.visible
                sourceComponent: EngineSettingsTab {
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.md
                    model: root.app.makeEngineSettings()
                }
            }
        }
    }
}
