import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Settings
import Lumvarde.Ui

// The left column: every project of the library with its status line, most recently opened
// first, or an empty state while there is none. A click selects the project.
Rectangle {
    id: root

    required property MainShellModel shell

    color: Brand.color.background

    EmptyStateView {
        objectName: "library.emptyState"
        anchors.centerIn: parent
        width: parent.width - 2 * Brand.spacing.md
        visible: root.shell.libraryEmpty
        symbol: "tray"
        //: Sidebar empty state title
        title: qsTr("No projects yet")
        //: Sidebar empty state description
        description: qsTr("Import a video to create your first project.")
    }

    // While the index is read at start the list is not known to be empty yet: a returning user
    // must not be told there are no projects.
    ColumnLayout {
        objectName: "library.loading"
        anchors.centerIn: parent
        width: parent.width - 2 * Brand.spacing.md
        visible: root.shell.libraryLoading
        spacing: Brand.spacing.sm
        Spinner {
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            Layout.fillWidth: true
            //: Sidebar while the projects index is read at start
            text: qsTr("Loading your projects…")
            font.pixelSize: Brand.type.body
            color: Brand.color.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    ListView {
        id: list
        objectName: "projectList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: watchStatus.top
        visible: !root.shell.libraryEmpty && !root.shell.libraryLoading
        clip: true
        model: root.shell.library
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }

        header: Text {
            width: ListView.view.width
            leftPadding: Brand.spacing.md
            topPadding: Brand.spacing.md
            bottomPadding: Brand.spacing.sm
            //: Sidebar caption above the project list
            text: qsTr("PROJECTS")
            font.family: "monospace"
            font.pixelSize: Brand.type.caption2
            font.letterSpacing: 1
            color: Brand.color.secondary
        }

        // Qt 6.4 makes no header of a list in a bound file, so this file is not bound; the delegate's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        delegate: Item {
            id: row
            required property string projectId
            required property string displayName
            required property string relinkError
            readonly property bool isSelected: projectId === root.shell.selectedProjectID
            readonly property string statusLabel: root.shell.statusRevision >= 0 ? root.shell.statusLabel(projectId) : ""

            objectName: "library.projectRow." + projectId
            width: ListView.view.width
            height: Math.max(40, column.implicitHeight + 12)

            Accessible.role: Accessible.ListItem
            //: A project row read aloud: its name, then its status
            Accessible.name: qsTr("%1, %2").arg(displayName).arg(statusLabel)
            Accessible.selected: isSelected

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: Brand.spacing.sm
                anchors.rightMargin: Brand.spacing.sm
                radius: 7
                color: row.isSelected ? Brand.color.surface2 : (hover.hovered ? Brand.color.hover : "transparent")
            }

            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: Brand.spacing.wide
                anchors.rightMargin: Brand.spacing.wide
                spacing: Brand.spacing.hair

                Text {
                    Layout.fillWidth: true
                    text: row.displayName
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: row.isSelected ? Brand.color.ink : Brand.color.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    id: status
                    objectName: "library.status." + row.projectId
                    Layout.fillWidth: true
                    text: row.statusLabel
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    ToolTip.visible: hover.hovered && status.truncated
                    ToolTip.text: row.statusLabel
                }
                Text {
                    id: relinkNote
                    objectName: "library.relinkError." + row.projectId
                    Layout.fillWidth: true
                    visible: row.relinkError.length > 0
                    text: row.relinkError
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.destructive
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }

            HoverHandler {
                id: hover
            }
            function select() {
                root.shell.selectedProjectID = row.projectId;
            }

            activeFocusOnTab: true
            Keys.onSpacePressed: row.select()
            Keys.onReturnPressed: row.select()
            Keys.onEnterPressed: row.select()
            FocusRing {
                anchors.leftMargin: Brand.spacing.sm
                anchors.rightMargin: Brand.spacing.sm
            }
            TapHandler {
                onTapped: row.select()
            }
        }
        // qmllint enable unqualified
    }

    // The watch folder's status at the bottom of the column; nothing while it is off.
    WatchFolderSidebarStatus {
        id: watchStatus
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        model: root.shell.watchFolder
    }
}
