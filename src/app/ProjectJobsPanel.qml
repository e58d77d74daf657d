import QtQuick
import Lumvarde.App
import Lumvarde.Autocut

// The selected project's jobs while it has no cut. A file of its own, which the detail view names
// only once a project shows its jobs, so the window's start does not read the panel's views.
JobsPanel {
    id: root

    required property MainShellModel shell

    objectName: "projectSummary"
    panel: root.shell.jobsPanel
}
