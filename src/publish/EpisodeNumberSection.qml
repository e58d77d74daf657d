pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The project's episode number: found on first showing and stored, suggested from the series file
// but never filled in from the suggestion.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick

    objectName: "episodeNumberSection"
    spacing: Brand.spacing.xs

    Component.onCompleted: root.pick.episodeSectionShown()

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        Label {
            text: qsTr("Episode number")
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            color: Brand.color.secondary
        }
        InfoPopoverButton {
            tooltip: qsTr("What is the episode number used for?", "Info tooltip on the episode-number field")
            title: qsTr("What the episode number drives", "Info popover title on the episode-number field")
            lines: [qsTr("Drives the episode badge, the series thread and the rotation write-back. Leave it empty for a standalone episode. Nothing is filled in for you.", "Episode-number explanation")]
        }
        TextField {
            objectName: "thumbnail-episode-number"
            Layout.preferredWidth: 96
            text: root.pick.episodeText
            placeholderText: root.pick.episodePlaceholder
            font.pixelSize: Brand.type.footnote
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.name: qsTr("Episode number")
            onTextEdited: root.pick.editEpisodeText(text)
            onAccepted: root.pick.submitEpisode()
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
