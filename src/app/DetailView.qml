import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Review

// The right column: the selected project's workspace (the notice that its cut could not be loaded,
// its jobs panel while it has no cut, or its review), or the invitation to start when no listed
// project is selected. The jobs panel and the review are named by their files and made when they
// first show, so the window's start reads neither.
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

    Loader {
        objectName: "workspace.jobs"
        readonly property bool shown: root.shell.hasSelectedProject && root.workspace.content === ProjectWorkspace.Content.Jobs
        anchors.fill: parent
        visible: shown
        // Made the first time it shows, then kept.
        active: shown || item !== null
        Component.onCompleted: setSource("ProjectJobsPanel.qml", {
                "shell": root.shell
            })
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
        Component.onCompleted: setSource("ProjectReview.qml", {
                "shell": root.shell
            })
    }
}
