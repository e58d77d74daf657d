import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The form's thumbnail: the chosen picture with its file name, "Show in Files" and "Choose another
// thumbnail", a notice when the choice changed on its own, then the pick surface for the same
// publishing model.
ColumnLayout {
    id: root

    // The project's PublishModel.
    required property PublishModel model
    readonly property string picture: model.thumbnailURL
    // Only a picture file goes to the image reader; anything else shows its name alone.
    readonly property bool isPicture: /\.(png|jpe?g|webp|bmp)$/i.test(picture)
    // Counts the choices: a picture made again under the same name (the text overlay applied
    // anew) is loaded anew.
    property int pictureRevision: 0

    spacing: Brand.spacing.xs

    Connections {
        target: root.model
        function onThumbnailURLChanged() {
            root.pictureRevision += 1;
        }
    }

    Text {
        text: qsTr("Thumbnail")
        font.pixelSize: Brand.type.caption
        font.weight: Font.Medium
        color: Brand.color.secondary
    }
    RowLayout {
        objectName: "thumbnailPreviewRow"
        Layout.fillWidth: true
        visible: root.picture.length > 0
        spacing: Brand.spacing.sm
        Rectangle {
            objectName: "thumbnailPreview"
            // A file that is no picture leaves the frame out; the name and the button stay.
            visible: root.isPicture && preview.status !== Image.Error
            implicitWidth: 128
            implicitHeight: 72
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: Brand.color.border
            clip: true
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Thumbnail preview")
            Image {
                id: preview
                objectName: "thumbnailImage"
                anchors.fill: parent
                anchors.margins: 1
                source: root.isPicture ? PublishFormat.pictureAddress(root.picture, root.pictureRevision) : ""
                asynchronous: true
                cache: false
                fillMode: Image.PreserveAspectFit
                sourceSize.height: 144
            }
        }
        ColumnLayout {
            spacing: Brand.spacing.xs
            Text {
                objectName: "thumbnailFileName"
                text: PublishFormat.fileName(root.picture)
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: Brand.type.caption
                font.family: "monospace"
                color: Brand.color.secondary
            }
            SymbolButton {
                objectName: "thumbnailReveal"
                symbol: "folder"
                text: qsTr("Show in Files")
                font.pixelSize: Brand.type.caption
                onClicked: PublishFormat.reveal(root.picture)
            }
            // The files stay; the picking layout comes back with the pool, the runs and the
            // candidates, and this picture stays the choice until another is chosen.
            SymbolButton {
                objectName: "chooseAnotherThumbnail"
                visible: !root.model.pickingAnotherThumbnail
                symbol: "arrow.triangle.2.circlepath"
                text: qsTr("Choose another thumbnail")
                font.pixelSize: Brand.type.caption
                enabled: !root.model.hasRunningJob
                onClicked: root.model.chooseAnotherThumbnail()
            }
            Text {
                objectName: "thumbnailStays"
                visible: root.model.pickingAnotherThumbnail
                text: qsTr("Stays the thumbnail until you choose another.")
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            SymbolButton {
                objectName: "keepThumbnail"
                visible: root.model.pickingAnotherThumbnail
                symbol: "checkmark"
                text: qsTr("Keep this thumbnail")
                font.pixelSize: Brand.type.caption
                onClicked: root.model.keepThumbnail()
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Text {
        objectName: "thumbnailNotice"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.model.thumbnailNotice
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    ThumbnailPickView {
        objectName: "thumbnailPickView"
        Layout.fillWidth: true
        model: root.model
    }
}
