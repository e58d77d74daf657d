pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The thumbnails of the last published episodes, so a new one does not repeat a composition.
// Showing it reads only what is stored; the button fetches what is missing.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick

    objectName: "referenceStrip"
    spacing: Brand.spacing.xs
    visible: root.pick.referenceStrip.loadVisible || root.pick.referenceStrip.list.length > 0

    Component.onCompleted: root.pick.referenceStripShown()

    Button {
        objectName: "loadReferencesButton"
        visible: root.pick.referenceStrip.loadVisible
        text: qsTr("Load published thumbnails from YouTube")
        font.pixelSize: Brand.type.caption
        onClicked: root.pick.loadPublishedThumbnails()
    }
    Label {
        Layout.fillWidth: true
        visible: root.pick.referenceStrip.loadVisible
        text: root.pick.referenceStrip.loadCaption
        font.pixelSize: Brand.type.caption2
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        visible: root.pick.referenceStrip.list.length > 0
        text: qsTr("Last published episodes (don’t repeat a composition):")
        font.pixelSize: Brand.type.caption
        font.weight: Font.Medium
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }
    RowLayout {
        Layout.fillWidth: true
        visible: root.pick.referenceStrip.list.length > 0
        spacing: Brand.spacing.sm
        Repeater {
            model: root.pick.referenceStrip.list
            delegate: ColumnLayout {
                id: cell
                required property var modelData
                Layout.alignment: Qt.AlignTop
                spacing: Brand.spacing.hair
                PickPicture {
                    Layout.preferredWidth: 128
                    Layout.preferredHeight: 72
                    visible: !broken
                    source: root.pick.fileUrl(cell.modelData.path)
                    Accessible.name: cell.modelData.label
                }
                Label {
                    text: "#" + cell.modelData.episode
                    font.pixelSize: Brand.type.caption2
                    font.family: "monospace"
                    color: Brand.color.secondary
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
