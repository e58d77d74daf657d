import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// A selectable row of the settings window's tab list: a symbol and a label, filled when its tab
// shows, lightly filled under the pointer. A click only reports itself (clicked()); the caller
// selects the tab.
AbstractButton {
    id: root

    property string label
    property string systemImage
    property bool isSelected: false
    // Set from the pointer; the selection fill wins over it.
    property bool hovering: false

    readonly property color fill: isSelected ? Brand.color.selection : (hovering ? Brand.color.hover : "transparent")
    readonly property color tint: isSelected ? Brand.color.onSelection : Brand.color.ink

    leftPadding: Brand.spacing.snug
    rightPadding: Brand.spacing.snug
    topPadding: Brand.spacing.sm
    bottomPadding: Brand.spacing.sm
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.selected: isSelected

    HoverHandler {
        onHoveredChanged: root.hovering = hovered
    }

    contentItem: RowLayout {
        spacing: Brand.spacing.sm
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 16
            SymbolIcon {
                anchors.centerIn: parent
                name: root.systemImage
                size: 16
                lineWidth: 1.5
                color: root.tint
            }
        }
        Text {
            text: root.label
            font.pixelSize: Brand.type.body
            color: root.tint
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    background: Rectangle {
        radius: 6
        color: root.fill
        FocusRing {
            target: root
        }
    }

    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
}
