import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui

// The content of the main window: the first-run gate until the settings say the application is
// configured, then the main shell. It follows the settings live, so finishing set-up shows the
// shell in the same window.
Item {
    id: root

    required property LumvardeApp app

    readonly property bool showsShell: app.settings.engine.isConfigured
    // Once per user, after a retired OpenRouter assistant was replaced at start.
    readonly property MigrationNotice migrationNotice: app.makeMigrationNotice()

    // The import panel of the main shell; nothing before set-up is done.
    function openImportPanel() {
        if (showsShell && loader.item)
            (loader.item as MainShellView).openImportPanel();
    }

    // Help › Show Quick Tour: the tour of the screen shown, the set-up card's before set-up is done.
    function startQuickTour() {
        if (showsShell) {
            root.app.tour.restartMainShellTour(selectedProjectHasCut());
            return;
        }
        const gate = loader.item as FirstRunGate;
        if (gate)
            gate.gate.startTour();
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

    // The shell or the gate, each named by its file: the window reads the views of the one it
    // shows, not of both.
    Loader {
        id: loader

        // The file the loader was last given, so that the same view is never made twice.
        property string shownFile

        anchors.top: banner.visible ? banner.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // The binding of showsShell may announce its first value while the view is still being made,
    // before it completes: either call shows the view, the other finds it shown.
    function showContent() {
        const file = root.showsShell ? "MainShellView.qml" : "FirstRunGate.qml";
        if (loader.shownFile === file)
            return;
        loader.shownFile = file;
        loader.setSource(file, {
                "app": root.app
            });
    }
    onShowsShellChanged: showContent()
    Component.onCompleted: showContent()

    // Above the shell and the set-up card alike, centred along the top edge.
    Rectangle {
        objectName: "migrationNotice"
        anchors.top: parent.top
        anchors.topMargin: Brand.spacing.lg
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width - 2 * Brand.spacing.lg)
        height: noticeColumn.implicitHeight + 2 * Brand.spacing.lg
        z: 1
        visible: root.migrationNotice.shown
        radius: 10
        color: Brand.color.surface
        border.width: 1
        border.color: Brand.color.border

        ColumnLayout {
            id: noticeColumn
            anchors.fill: parent
            anchors.margins: Brand.spacing.lg
            spacing: Brand.spacing.sm
            Text {
                objectName: "migrationNoticeText"
                Layout.fillWidth: true
                text: root.migrationNotice.text
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Any saved OpenRouter key remains available for image generation in Settings → Image gen.")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
                wrapMode: Text.Wrap
            }
            RowLayout {
                spacing: Brand.spacing.sm
                Button {
                    objectName: "migrationNoticeImageGen"
                    text: qsTr("Image gen")
                    onClicked: root.migrationNotice.openImageGeneration()
                }
                Button {
                    objectName: "migrationNoticeOK"
                    text: qsTr("OK")
                    onClicked: root.migrationNotice.dismiss()
                }
            }
        }
    }
}
