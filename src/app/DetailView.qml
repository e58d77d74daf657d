import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Autocut
import Lumvarde.Review

// The right column: the selected project's workspace (the notice that its cut could not be loaded,
// its jobs panel while it has no cut, or its review), or the invitation to start when no listed
// project is selected.
Rectangle {
    id: root

    required property MainShellModel shell
    readonly property ProjectWorkspace workspace: root.shell.workspace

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
        visible: root.shell.hasSelectedProject && root.workspace.content === "jobs"
        anchors.fill: parent
        panel: root.shell.jobsPanel
    }

    EmptyStateView {
        objectName: "workspace.loadError"
        visible: root.shell.hasSelectedProject && root.workspace.content === "loadError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Brand.spacing.xl, 460)
        symbol: "exclamationmark.triangle"
        title: root.workspace.loadErrorTitle
        description: root.workspace.loadErrorText
    }

    ColumnLayout {
        objectName: "workspace.review"
        visible: root.shell.hasSelectedProject && root.workspace.content === "review" && root.workspace.session !== null
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Brand.spacing.xl, 460)
        spacing: Brand.spacing.sm

        Text {
            Layout.fillWidth: true
            text: root.workspace.session ? root.workspace.session.displayName : ""
            font.pixelSize: Brand.type.title3
            font.weight: Font.DemiBold
            color: Brand.color.ink
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
        }
        Text {
            Layout.fillWidth: true
            //: Review summary line: the step the project is at; %1 is its number, %2 its title
            text: root.workspace.session
                  ? qsTr("Step %1 of 8: %2").arg(root.workspace.session.currentPhase + 1)
                                             .arg(root.workspace.session.currentPhaseTitle)
                  : ""
            font.pixelSize: Brand.type.body
            color: Brand.color.secondary
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
