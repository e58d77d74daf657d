pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Assistant

// Chooses a model id: a picker of the known ids, labelled for people, and a free-text field for
// any other id. Edits go out through edited(); the owner stores them and passes the value back.
ColumnLayout {
    id: field

    required property string label
    required property string value
    property var candidates: []
    property string placeholder: ""
    // The text the picker shows for an id.
    property var displayLabel: function (id) {
        return id;
    }

    signal edited(string value)

    spacing: 4

    ModelFieldChoices {
        id: choices
        candidates: field.candidates
        value: field.value
    }

    ComboBox {
        id: picker
        objectName: "modelPicker"
        visible: choices.hasPicker
        Layout.fillWidth: true
        Accessible.name: field.label
        model: choices.entries
        currentIndex: choices.selectedIndex
        displayText: currentIndex >= 0 ? field.labelOf(choices.entries[currentIndex]) : ""
        delegate: ItemDelegate {
            required property string modelData
            required property int index
            width: picker.width
            text: field.labelOf(modelData)
            highlighted: picker.highlightedIndex === index
        }
        onActivated: index => field.edited(choices.entries[index])
    }

    TextField {
        objectName: "modelText"
        visible: choices.showsTextField
        Layout.fillWidth: true
        Accessible.name: field.label
        text: field.value
        placeholderText: field.placeholder
        font.family: "monospace"
        font.pixelSize: 12
        onEditingFinished: if (text !== field.value)
            field.edited(text)
    }

    function labelOf(id) {
        const label = field.displayLabel;
        return id.length > 0 ? label(id) : choices.otherLabel;
    }
}
