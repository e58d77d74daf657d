import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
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

    ListView {
        id: list
        objectName: "projectList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: watchStatus.top
        visible: !root.shell.libraryEmpty
        clip: true
        model: root.shell.library
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        header: Text {
            width: ListView.view.width
            leftPadding: Brand.spacing.md
            topPadding: Brand.spacing.md
            bottomPadding: Brand.spacing.sm
            //: Sidebar caption above the project list
            text: qsTr("PROJECTS")
            font.family: "monospace"
            font.pixelSize: 10
            font.letterSpacing: 1
            color: Brand.color.secondary
        }

        delegate: Item {
            id: row
            required property string projectId
            required property string displayName
            readonly property bool isSelected: projectId === root.shell.selectedProjectID
            readonly property string statusLabel: root.shell.statusRevision >= 0 ? root.shell.statusLabel(projectId) : ""

            objectName: "library.projectRow." + projectId
            width: ListView.view.width
            height: Math.max(40, column.implicitHeight + 12)

            Accessible.role: Accessible.ListItem
            Accessible.name: displayName + ", " + statusLabel
            Accessible.selected: isSelected

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                radius: 7
                color: row.isSelected ? Brand.color.surface2 : (hover.hovered ? Brand.color.hover : "transparent")
            }

            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    text: row.displayName
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: row.isSelected ? Brand.color.ink : Brand.color.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    id: status
                    Layout.fillWidth: true
                    text: row.statusLabel
                    font.pixelSize: 11
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    ToolTip.visible: hover.hovered && status.truncated
                    ToolTip.text: row.statusLabel
                }
            }

            HoverHandler { id: hover }
            TapHandler { onTapped: root.shell.selectedProjectID = row.projectId }
        }
    }

    // The watch folder's status at the bottom of the column; nothing while it is off.
    Rectangle {
        id: watchStatus
        objectName: "library.watchFolderStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.shell.watchFolderStatus !== ""
        height: visible ? statusRow.implicitHeight + 2 * Brand.spacing.sm : 0
        color: Brand.color.background
        Accessible.role: Accessible.StaticText
        Accessible.name: root.shell.watchFolderStatus

        RowLayout {
            id: statusRow
            anchors.fill: parent
            anchors.leftMargin: Brand.spacing.md
            anchors.rightMargin: Brand.spacing.md
            spacing: Brand.spacing.sm
            SymbolIcon {
                name: "eye"
                size: 12
                color: Brand.color.secondary
                Accessible.ignored: true
            }
            Text {
                Layout.fillWidth: true
                text: root.shell.watchFolderStatus
                font.pixelSize: 11
                color: Brand.color.secondary
                elide: Text.ElideRight
            }
        }
    }
}
