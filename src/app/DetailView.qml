import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui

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

    ColumnLayout {
        objectName: "projectSummary"
        visible: root.shell.hasSelectedProject
        anchors.fill: parent
        anchors.margins: Brand.spacing.xl
        spacing: Brand.spacing.sm

        Text {
            Layout.fillWidth: true
            text: root.shell.selectedDisplayName
            font.family: Brand.displayFontName
            font.pixelSize: Brand.type.title1
            font.weight: Font.Bold
            color: Brand.color.ink
            elide: Text.ElideMiddle
        }
        Text {
            Layout.fillWidth: true
            text: root.shell.selectedStatusLabel
            font.pixelSize: Brand.type.body
            color: Brand.color.accentText
        }
        Text {
            Layout.fillWidth: true
            text: root.shell.selectedSourcePath
            font.family: "monospace"
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            elide: Text.ElideMiddle
        }
        Item { Layout.fillHeight: true }
    }
}
