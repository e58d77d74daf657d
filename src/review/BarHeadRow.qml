import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The head row of the judge, anomaly and scan bars: title and status on the left, the action on
// the right, a spinner in its place while the run goes on.
RowLayout {
    id: row

    property string title
    property string status
    // Shown when the status is hovered; empty shows none.
    property string tooltip
    property string buttonTitle
    property bool running: false
    property bool buttonEnabled: true

    signal triggered

    spacing: Brand.spacing.md

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.hair
        Text {
            text: row.title
            font.pixelSize: Brand.type.body
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
        Text {
            objectName: "bar.status"
            Layout.fillWidth: true
            text: row.status
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            HoverHandler {
                id: statusHover
            }
            ToolTip.visible: statusHover.hovered && row.tooltip.length > 0
            ToolTip.text: row.tooltip
        }
    }

    Item {
        Layout.minimumWidth: 16
    }

    Spinner {
        objectName: "bar.spinner"
        visible: row.running
        implicitWidth: 16
        implicitHeight: 16
    }

    Button {
        id: action
        leftPadding: Brand.spacing.snug
        rightPadding: Brand.spacing.snug
        objectName: "bar.action"
        visible: !row.running
        enabled: row.buttonEnabled
        text: row.buttonTitle
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        onClicked: row.triggered()
        contentItem: Text {
            text: action.text
            font.pixelSize: Brand.type.body
            color: Brand.color.accentText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            implicitWidth: 72
            radius: 6
            color: action.down ? Brand.color.border : Brand.color.background
            border.width: 1
            border.color: Brand.color.border
            FocusRing {
                target: action
                visible: action.visualFocus
            }
        }
    }
}
