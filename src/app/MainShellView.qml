import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui
import Lumvarde.Search
import Lumvarde.Tour

// The main window once the application is set up: the toolbar with its two actions, the import
// error banner, the project sidebar beside the selected project, and a drop target for movies
// over the whole window.
Rectangle {
    id: root
    objectName: "mainShell"

    required property LumvardeApp app
    // Made for this shell and kept as long as it shows.
    readonly property MainShellModel shell: app.makeMainShell()
    property bool isDropTargeted: false

    color: Brand.color.background

    function openImportPanel() {
        importPanel.open();
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            objectName: "shellToolbar"
            Layout.fillWidth: true
            background: Rectangle {
                color: Brand.color.surface
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Brand.color.border
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Brand.spacing.md
                anchors.rightMargin: Brand.spacing.sm
                spacing: Brand.spacing.sm

                Text {
                    //: Main window title in the toolbar
                    text: qsTr("Lumvarde")
                    font.family: Brand.displayFontName
                    font.pixelSize: Brand.type.headline
                    font.weight: Font.Bold
                    color: Brand.color.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                ToolButton {
                    id: importButton
                    objectName: "importButton"
                    Tour.anchor: TourAnchorID.ImportButton
                    //: Toolbar button that opens the import panel
                    text: qsTr("Import…")
                    icon.width: 0
                    contentItem: ToolLabel {
                        symbol: "plus"
                        label: importButton.text
                        active: importButton.enabled
                    }
                    onClicked: importPanel.open()
                }
                ToolButton {
                    id: visualSearchButton
                    objectName: "visualSearchButton"
                    Tour.anchor: TourAnchorID.VisualSearch
                    //: Toolbar button that opens visual search for the selected project
                    text: qsTr("Visual search")
                    enabled: root.shell.visualSearchEnabled
                    contentItem: ToolLabel {
                        symbol: "magnifyingglass"
                        label: visualSearchButton.text
                        active: visualSearchButton.enabled
                    }
                    onClicked: visualSearchSheet.present()
                }
            }
        }

        // Once, after an unreadable settings file was moved aside at start.
        Rectangle {
            objectName: "settingsResetBanner"
            Layout.fillWidth: true
            Layout.leftMargin: Brand.spacing.md
            Layout.rightMargin: Brand.spacing.md
            Layout.topMargin: visible ? 8 : 0
            visible: root.shell.settingsResetNotice.length > 0
            implicitHeight: visible ? noticeRow.implicitHeight + 24 : 0
            radius: 10
            color: Brand.color.surface
            border.width: 1
            border.color: Brand.color.border

            RowLayout {
                id: noticeRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: Brand.spacing.md
                anchors.rightMargin: Brand.spacing.sm
                spacing: Brand.spacing.sm

                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    size: 18
                    color: Brand.color.secondary
                }
                Text {
                    objectName: "settingsResetNoticeText"
                    Layout.fillWidth: true
                    text: root.shell.settingsResetNotice
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                ToolButton {
                    objectName: "settingsResetNoticeClose"
                    padding: Brand.spacing.xs
                    flat: true
                    Accessible.name: qsTr("Close message")
                    contentItem: SymbolIcon {
                        name: "xmark"
                        size: 12
                        lineWidth: 2.5
                        color: Brand.color.secondary
                    }
                    onClicked: root.shell.dismissSettingsResetNotice()
                }
            }
        }

        ImportBanner {
            objectName: "importBanner"
            Layout.fillWidth: true
            Layout.leftMargin: Brand.spacing.md
            Layout.rightMargin: Brand.spacing.md
            Layout.topMargin: shown ? 8 : 0
            shell: root.shell
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal
            handle: Item {
                implicitWidth: 5
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 1
                    height: parent.height
                    color: Brand.color.border
                }
            }

            ProjectSidebarView {
                objectName: "projectSidebar"
                Tour.anchor: TourAnchorID.ProjectSidebar
                SplitView.minimumWidth: 200
                SplitView.preferredWidth: 240
                SplitView.maximumWidth: 320
                shell: root.shell
            }

            DetailView {
                objectName: "detailView"
                SplitView.fillWidth: true
                shell: root.shell
                onImportRequested: importPanel.open()
            }
        }
    }

    DropArea {
        objectName: "movieDrop"
        anchors.fill: parent
        onEntered: drag => {
            root.isDropTargeted = true;
        }
        onExited: root.isDropTargeted = false
        onDropped: drop => {
            root.isDropTargeted = false;
            if (root.shell.acceptDrop(drop.urls))
                drop.accept(Qt.CopyAction);
            else
                drop.accepted = false;
        }
    }

    DropHighlightView {
        objectName: "dropHighlight"
        anchors.centerIn: parent
        visible: root.isDropTargeted
        enabled: false
    }

    FileDialog {
        id: importPanel
        objectName: "importPanel"
        fileMode: FileDialog.OpenFile
        currentFolder: root.shell.importFolder
        nameFilters: root.shell.movieNameFilters
        //: Open-panel confirm button
        acceptLabel: qsTr("Import")
        onAccepted: root.shell.importChosenFile(selectedFile)
    }

    // Each presentation gets a new search of its own over the application's one model loader;
    // closing the sheet drops it, and its indexing stops after the file in hand.
    Popup {
        id: visualSearchSheet
        objectName: "visualSearchSheet"
        property var search: null
        property string projectName: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: Rectangle {
            color: Brand.color.surface
            radius: Brand.radius.lg
            border.color: Brand.color.border
        }
        function present() {
            search = root.shell.makeVisualSearch();
            if (!search)
                return;
            projectName = root.shell.selectedDisplayName;
            open();
        }
        // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        contentItem: Loader {
            active: visualSearchSheet.search !== null
            sourceComponent: VisualSearchSheet {
                objectName: "visualSearchSheetContent"
                sheet: visualSearchSheet.search
                title: visualSearchSheet.projectName
                onCloseRequested: visualSearchSheet.close()
            }
        }
        // qmllint enable unqualified
        onClosed: {
            const ended = search;
            search = null;
            if (ended)
                ended.destroy();
        }
    }

    Component.onCompleted: shell.start()
}
