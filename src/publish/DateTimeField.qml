import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// A date with hours and minutes, typed as "yyyy-MM-dd HH:mm", never earlier than `minimum`. A text
// that is no such moment, or one before `minimum`, is put back to the current value, and the line
// beside the field says why until a time is taken.
RowLayout {
    id: root

    required property string label
    property date value
    property date minimum
    // Why the last typed time was not taken; empty once one is or the value changes.
    property string refusal

    onValueChanged: refusal = ""

    signal picked(date value)

    spacing: Brand.spacing.sm

    Text {
        text: root.label
        font.pixelSize: Brand.type.footnote
        color: Brand.color.ink
    }
    TextField {
        id: field
        objectName: "dateTimeField"
        Layout.preferredWidth: 160
        font.pixelSize: Brand.type.footnote
        font.family: "monospace"
        text: PublishFormat.dateTimeText(root.value)
        placeholderText: "yyyy-MM-dd HH:mm"
        Accessible.name: root.label
        // Typing again takes the reason away; leaving the field as it is keeps it.
        onTextEdited: root.refusal = ""
        onEditingFinished: {
            // The value shown already is no new pick.
            if (text === PublishFormat.dateTimeText(root.value))
                return;
            root.refusal = PublishFormat.dateTimeRefusal(text, root.minimum);
            if (root.refusal.length === 0)
                root.picked(PublishFormat.parseDateTime(text));
            text = Qt.binding(() => PublishFormat.dateTimeText(root.value));
        }
    }
    Text {
        objectName: "dateTimeRefusal"
        Layout.fillWidth: true
        visible: root.refusal.length > 0
        text: root.refusal
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.destructive
    }
}
