import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// One bounded, stepped number: drag over it to scrub, click (or Return) to type, arrow keys or
// assistive technology to step. The number belongs to the caller: every change arrives through
// edited(), already snapped and clamped by ScrubbableNumber.
Rectangle {
    id: root

    property real value: 0
    property real from: 0
    property real to: 1
    property real step: 0
    property string label: ""
    property string unit: ""
    property int decimals: 2
    property real pointsPerStep: 6

    signal edited(real value)

    property bool editing: false
    // The value when the current drag first moved; NaN between drags.
    property real dragAnchor: NaN

    readonly property string shownText: ScrubbableNumber.displayString(value, decimals)

    function write(candidate) {
        root.value = candidate;
        root.edited(candidate);
    }
    function startEditing() {
        editor.text = root.shownText;
        root.editing = true;
        editor.forceActiveFocus();
        editor.selectAll();
    }
    function commitEdit() {
        if (!root.editing)
            return;
        root.editing = false;
        const next = ScrubbableNumber.committed(editor.text, root.value, root.from, root.to, root.step);
        if (next !== root.value)
            root.write(next);
        numberZone.forceActiveFocus();
    }
    function adjust(direction) {
        root.write(ScrubbableNumber.adjusted(root.value, direction, root.from, root.to, root.step));
    }

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    color: Brand.color.background
    radius: 6
    border.width: 1
    border.color: editor.activeFocus || numberZone.activeFocus ? Brand.color.accent : Brand.color.border
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.SpinBox
    Accessible.name: ScrubbableNumber.accessibleLabel(root.label)
    Accessible.description: ScrubbableNumber.accessibleValue(root.value, root.decimals, root.unit)
    Accessible.onIncreaseAction: root.adjust(1)
    Accessible.onDecreaseAction: root.adjust(-1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Brand.spacing.sm
        anchors.rightMargin: Brand.spacing.sm
        anchors.topMargin: Brand.spacing.xs
        anchors.bottomMargin: Brand.spacing.xs
        spacing: Brand.spacing.sm

        Text {
            objectName: "fieldLabel"
            visible: root.label.length > 0
            text: root.label.toUpperCase()
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            color: Brand.color.secondary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Item {
            id: numberZone
            objectName: "numberZone"
            Layout.minimumWidth: 52
            implicitWidth: Math.max(52, number.implicitWidth)
            implicitHeight: Math.max(number.implicitHeight, editor.implicitHeight)
            activeFocusOnTab: true
            Accessible.ignored: true

            Keys.onUpPressed: root.adjust(1)
            Keys.onRightPressed: root.adjust(1)
            Keys.onDownPressed: root.adjust(-1)
            Keys.onLeftPressed: root.adjust(-1)
            Keys.onReturnPressed: root.startEditing()
            Keys.onEnterPressed: root.startEditing()
            Keys.onSpacePressed: root.startEditing()

            Text {
                id: number
                objectName: "numberText"
                visible: !root.editing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.shownText
                font.family: "monospace"
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
                horizontalAlignment: Text.AlignRight
            }
            TextField {
                id: editor
                objectName: "editor"
                visible: root.editing
                anchors.fill: parent
                padding: 0
                background: null
                placeholderText: ""
                font.family: "monospace"
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
                horizontalAlignment: TextInput.AlignRight
                Accessible.name: ScrubbableNumber.accessibleLabel(root.label)
                // Handled here: a Return the text field let through would reach the number
                // zone beneath and open the editor again.
                Keys.onReturnPressed: root.commitEdit()
                Keys.onEnterPressed: root.commitEdit()
                onActiveFocusChanged: if (!activeFocus)
                    root.commitEdit()
            }
            MouseArea {
                id: scrubArea
                objectName: "scrubArea"
                anchors.fill: parent
                enabled: !root.editing
                cursorShape: Qt.SizeHorCursor
                property real pressX: 0
                property bool dragging: false

                onPressed: mouse => {
                    pressX = mouse.x;
                    dragging = false;
                }
                onPositionChanged: mouse => {
                    const dx = mouse.x - pressX;
                    if (!dragging && Math.abs(dx) < 4)
                        return;
                    dragging = true;
                    if (isNaN(root.dragAnchor))
                        root.dragAnchor = root.value;
                    root.write(ScrubbableNumber.scrubbed(root.dragAnchor, dx, root.pointsPerStep, root.from, root.to, root.step));
                }
                onReleased: {
                    if (!dragging)
                        root.startEditing();
                    dragging = false;
                    root.dragAnchor = NaN;
                }
                onCanceled: {
                    dragging = false;
                    root.dragAnchor = NaN;
                }
            }
        }
        Text {
            objectName: "unitText"
            visible: root.unit.length > 0
            text: root.unit
            font.family: "monospace"
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
        }
    }
}
