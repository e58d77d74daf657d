import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Lumvarde.App
import Lumvarde.Settings
import Lumvarde.Pipeline
import Lumvarde.Ui

// The settings window. Hidden until asked for; closing it only hides it again. A view that wants
// a tab writes it into the store's request; the window selects it and clears the request.
BrandWindow {
    id: root
    objectName: "settingsWindow"

    required property LumvardeApp app
    readonly property SettingsViewModel viewModel: app.makeSettingsView()

    //: Settings window title
    title: qsTr("Settings")
    width: 900
    height: 620
    minimumWidth: 720
    minimumHeight: 460
    visible: false

    // Shows the window on the requested tab when there is a request, else on `key` when it
    // names a tab, else on the tab shown last.
    function showTab(key) {
        if (key.length > 0)
            viewModel.selectedTab = key;
        show();
        raise();
        requestActivate();
        viewModel.shown();
    }

    Shortcut {
        // Qt 6.4's linter does not see QtQuick's StandardKey.
        sequences: [StandardKey.Close] // qmllint disable unqualified
        onActivated: root.close()
    }

    Connections {
        target: root.app
        function onSettingsTabRequested() {
            root.showTab("");
        }
    }

    SettingsView {
        anchors.fill: parent
        model: root.viewModel
        visible: root.visible

        // The tabs are made by the view's Loader, where Qt 6.4 refuses a bound component; their
        // reads of this window are checked by hand.
        // qmllint disable unqualified
        // The checks run while the tab shows.
        engineTab: Component {
            Item {
                EngineSettingsTab {
                    objectName: "engineTab"
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.md
                    model: root.app.makeEngineSettings()
                }
            }
        }
        // Made afresh each time it is selected, so its probes and view state start anew.
        assistantTab: Component {
            BrainSettingsTab {
                objectName: "brainTab"
                model: root.app.makeBrainSettings()
            }
        }
        generalTab: Component {
            GeneralSettingsTab {
                model: root.app.makeGeneralSettings()
                updatesAvailable: root.app.updateCheck.available
                onCheckForUpdates: root.app.updateCheck.check()
                voiceSection: Component {
                    VoiceSettingsSection {
                        section: root.app.makeVoiceSettings()
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
