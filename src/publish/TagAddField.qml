import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// Adds the typed tags: a comma separates them, as in youtube.md; each without its outer white
// space and quotation marks, unless it is already a tag.
RowLayout {
    id: root

    required property var tags
    property bool disabled: false
    property alias draft: field.text

    // The list after an addition; the owner writes it back.
    signal tagsEdited(var tags)

    function addTag() {
        const result = PublishFormat.addTag(root.tags, field.text);
        if (!result.added)
            return;
        field.text = result.draft;
        root.tagsEdited(result.tags);
    }

    spacing: Brand.spacing.sm

    TextField {
        id: field
        objectName: "tagField"
        Layout.fillWidth: true
        placeholderText: qsTr("Add tag")
        font.pixelSize: Brand.type.footnote
        enabled: !root.disabled
        onAccepted: root.addTag()
    }
    Button {
        objectName: "addTagButton"
        text: qsTr("Add")
        font.pixelSize: Brand.type.caption
        enabled: !root.disabled && PublishFormat.canAddTag(field.text)
        onClicked: root.addTag()
    }
}
