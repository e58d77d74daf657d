import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Lumvarde.App
import Lumvarde.AssistantTab
import Lumvarde.Pipeline
import Lumvarde.Settings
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
        { key: "general", title: qsTr("General"), symbol: "gearshape" },
        //: Settings tab
        { key: "engine", title: qsTr("Engine"), symbol: "cpu" },
        //: Settings tab
        { key: "brain", title: qsTr("Assistant"), symbol: "sparkles" }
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
                anchors.leftMargin: Brand.spacing.sm
                anchors.rightMargin: Brand.spacing.sm
                spacing: 2
                model: root.tabs
                delegate: SidebarRowButton {
                    required property var modelData
                    required property int index
                    objectName: "settingsTab." + modelData.key
                    width: ListView.view.width
                    label: modelData.title
                    systemImage: modelData.symbol
                    isSelected: index === root.currentIndex
                    onClicked: root.currentIndex = index
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.currentIndex

            // Made afresh each time the window shows, so the voice key field is refilled.
            Loader {
                objectName: "generalTab"
                active: root.currentIndex === 0 && root.visible
                sourceComponent: GeneralSettingsTab {
                    model: root.app.makeGeneralSettings()
                    updateCheck: root.app.updateCheck
                    voiceSection: Component {
                        VoiceSettingsSection {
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

            // Made afresh each time it shows, so its probes and view state start anew.
            Loader {
                objectName: "brainTab"
                active: root.currentIndex === 2 && root.visible
                sourceComponent: BrainSettingsTab {
                    model: root.app.makeBrainSettings()
                }
            }
        }
    }
}
