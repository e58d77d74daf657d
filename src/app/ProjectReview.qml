import QtQuick
import Lumvarde.App
import Lumvarde.Review
import Lumvarde.Copilot

// The selected project's review with the Copilot beside it. A file of its own, which the detail
// view names only once a review shows, so the window's start does not read the review's views.
ReviewScreen {
    id: review

    required property MainShellModel shell

    session: review.shell.workspace.session
    // The review screen's Loaders make the Copilot's toggle and panel, where Qt 6.4 refuses a
    // bound component, so this file is not bound; the reads of this view are checked by hand.
    // qmllint disable unqualified
    copilotPanel: review.shell.copilotPanel !== null && review.shell.copilot !== null ? copilotPanelComponent : null
    copilotToggle: Component {
        CopilotToggleButton {
            shown: review.screen.copilotVisible
            onToggled: shown => review.screen.copilotVisible = shown
        }
    }

    Component {
        id: copilotPanelComponent
        CopilotPanelView {
            panel: review.shell.copilotPanel
            copilot: review.shell.copilot
            onCloseRequested: review.screen.copilotVisible = false
        }
    }
    // qmllint enable unqualified
}
