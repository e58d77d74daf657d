import QtQuick
import Lumvarde.App
import Lumvarde.Onboarding

// The content of the main window: the first-run gate until the settings say the application is
// configured, then the main shell. It follows the settings live, so finishing set-up shows the
// shell in the same window.
Item {
    id: root

    required property LumvardeApp app

    readonly property bool showsShell: app.settings.engine.isConfigured

    // The import panel of the main shell; nothing before set-up is done.
    function openImportPanel() {
        if (showsShell && loader.item)
            (loader.item as MainShellView).openImportPanel();
    }

    // Whether the main shell shows a selected project whose cut was read.
    function selectedProjectHasCut() {
        const shell = loader.item as MainShellView;
        return showsShell && shell ? shell.shell.selectedProjectHasCut() : false;
    }

    // Along the top edge of the main shell: the first problem that keeps this computer from cutting.
    ReadinessBanner {
        id: banner
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        banner: root.app.readinessBanner
        visible: root.showsShell && root.app.readinessBanner.shown
    }

    Loader {
        id: loader
        anchors.top: banner.visible ? banner.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: root.showsShell ? shellComponent : gateComponent
    }

    // Qt 6.4's Loader refuses a bound component, so this file is not bound; the components'
    // reads of the ids around them are checked by hand.
    // qmllint disable unqualified
    Component {
        id: gateComponent
        OnboardingGateView {
            objectName: "onboardingGate"
            gate: root.app.makeOnboardingGate()
            clientSecretPicker: root.app.makeClientSecretPicker()
        }
    }

    Component {
        id: shellComponent
        MainShellView {
            objectName: "mainShell"
            app: root.app
        }
    }
    // qmllint enable unqualified
}
