import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// A date with hours and minutes, typed as "yyyy-MM-dd HH:mm", never earlier than `minimum`. A text
// that is no such moment, or one before `minimum`, is put back to the current value.
RowLayout {
    id: root

    required property string label
    property date value
    property date minimum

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
        onEditingFinished: {
            const at = PublishFormat.parseDateTime(text);
            const floor = isNaN(root.minimum.getTime()) ? 0 : root.minimum.getTime();
            if (at !== null && at !== undefined && at.getTime() >= floor - 60000)
                root.picked(at);
            text = Qt.binding(() => PublishFormat.dateTimeText(root.value));
        }
    }
}
