import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Autocut
import Lumvarde.Review
import Lumvarde.Copilot

// The right column: the selected project's workspace (the notice that its cut could not be loaded,
// its jobs panel while it has no cut, or its review), or the invitation to start when no listed
// project is selected.
Rectangle {
    id: root

    required property MainShellModel shell
    readonly property ProjectWorkspace workspace: root.shell.workspace

    signal importRequested

    color: Brand.color.background

    NoProjectSelectedView {
        objectName: "noProjectSelected"
        anchors.fill: parent
        visible: !root.shell.hasSelectedProject && !root.shell.libraryLoading
        onImportRequested: root.importRequested()
    }

    JobsPanel {
        objectName: "projectSummary"
        visible: root.shell.hasSelectedProject && root.workspace.content === ProjectWorkspace.Content.Jobs
        anchors.fill: parent
        panel: root.shell.jobsPanel
    }

    EmptyStateView {
        objectName: "workspace.loadError"
        visible: root.shell.hasSelectedProject && root.workspace.content === ProjectWorkspace.Content.LoadError
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Brand.spacing.xl, 460)
        symbol: "exclamationmark.triangle"
        title: root.workspace.loadErrorTitle
        description: root.workspace.loadErrorText
    }

    Loader {
        objectName: "workspace.review"
        anchors.fill: parent
        active: root.shell.hasSelectedProject && root.workspace.content === ProjectWorkspace.Content.Review && root.workspace.session !== null
        visible: active
        // The review screen's Loaders make the Copilot's toggle and panel, where Qt 6.4 refuses a
        // bound component, so this file is not bound; the reads of this view are checked by hand.
        // qmllint disable unqualified
        sourceComponent: ReviewScreen {
            id: review
            session: root.workspace.session
            copilotPanel: root.shell.copilotPanel !== null && root.shell.copilot !== null ? copilotPanelComponent : null
            copilotToggle: Component {
                CopilotToggleButton {
                    shown: review.screen.copilotVisible
                    onToggled: shown => review.screen.copilotVisible = shown
                }
            }

            Component {
                id: copilotPanelComponent
                CopilotPanelView {
                    panel: root.shell.copilotPanel
                    copilot: root.shell.copilot
                    onCloseRequested: review.screen.copilotVisible = false
                }
            }
            // qmllint enable unqualified
        }
    }
}
