import QtQuick
import Lumvarde.Ui
import QtQuick.Controls

// The small information symbol beside a setting or heading: its tooltip on hover, and on a
// click a popover 300 wide. The popover shows `content` when given, else an InfoPopoverBody of
// `title` and `lines`.
ToolButton {
    id: info

    property string tooltip
    property string title
    property var lines: []
    property Component content: defaultBody
    readonly property bool isShown: popover.opened
    readonly property bool popoverShown: popover.visible

    flat: true
    padding: Brand.spacing.hair
    contentItem: SymbolIcon {
        name: "info.circle"
        size: 12
        lineWidth: 1.5
        color: Brand.color.secondary
    }
    background: Item {
    }
    //: Accessibility label of the information buttons
    Accessible.name: qsTr("More info")
    Accessible.description: tooltip
    ToolTip.visible: hovered && !popover.visible && tooltip.length > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500
    onClicked: popover.visible ? popover.close() : popover.open()
    Keys.onReturnPressed: info.clicked()
    Keys.onEnterPressed: info.clicked()
    FocusRing {
    }

    Component {
        id: defaultBody
        // The popup's Loader makes it in a context of its own, so it cannot be a bound component,
        // and without one the linter of Qt 6.4 does not follow the ids out of it.
        InfoPopoverBody {
            title: info.title // qmllint disable unqualified
            lines: info.lines // qmllint disable unqualified
        }
    }

    Popup {
        id: popover
        objectName: "infoPopover"
        y: info.height + 4
        // Kept inside the window: near its foot the popover moves up.
        margins: Brand.spacing.sm
        width: 300
        padding: Brand.spacing.md
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            radius: 8
            color: Brand.color.surface
            border.color: Brand.color.border
        }
        contentItem: Loader {
            sourceComponent: popover.visible ? info.content : null
        }
    }
}
