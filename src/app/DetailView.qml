import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Autocut

// The right column: the selected project, or the invitation to start when no listed project is
// selected.
Rectangle {
    id: root

    required property MainShellModel shell

    signal importRequested()

    color: Brand.color.background

    NoProjectSelectedView {
        objectName: "noProjectSelected"
        anchors.fill: parent
        visible: !root.shell.hasSelectedProject
        onImportRequested: root.importRequested()
    }

    JobsPanel {
        objectName: "projectSummary"
        visible: root.shell.hasSelectedProject
        anchors.fill: parent
        panel: root.shell.jobsPanel
    }
}
