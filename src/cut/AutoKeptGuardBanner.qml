pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The passages the engine's content guard kept although the cut would have removed them, each
// offered with a button that cuts it (or keeps it again once cut). Opens and closes.
Rectangle {
    id: root

    required property string label
    // A list model of spans: "id", "range", "words", "isCut", "keepLabel", "actionLabel" and,
    // unless redaction hides it, "quote".
    required property var spans
    property bool expanded: false

    // A span's button pressed: `cut` tells whether to cut it or keep it again.
    signal spanToggled(string id, bool cut)

    implicitWidth: column.implicitWidth + 16
    implicitHeight: column.implicitHeight + 16
    color: Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.08)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Brand.color.border
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.sm
        spacing: Brand.spacing.xs

        AbstractButton {
            id: disclosure
            objectName: "bannerToggle"
            Layout.fillWidth: true
            Accessible.role: Accessible.Button
            Accessible.name: root.label
            Accessible.description: root.expanded ? qsTr("Collapse") : qsTr("Expand")
            onClicked: root.expanded = !root.expanded
            contentItem: RowLayout {
                spacing: Brand.spacing.sm
                Text {
                    text: root.expanded ? "\u25BE" : "\u25B8"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.accent
                }
                Text {
                    text: "\u2714"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.accent
                }
                Text {
                    objectName: "bannerLabel"
                    Layout.fillWidth: true
                    text: root.label
                    font.pixelSize: Brand.type.footnote
                    font.weight: Font.Medium
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
            }
            background: Rectangle {
                color: "transparent"
                border.width: disclosure.activeFocus ? 1 : 0
                border.color: Brand.color.accent
            }
        }
        Repeater {
            model: root.expanded ? root.spans : []
            RowLayout {
                id: spanRow
                required property var record
                Layout.fillWidth: true
                Layout.topMargin: Brand.spacing.xs
                spacing: Brand.spacing.sm
                Text {
                    text: spanRow.record.range
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                }
                Text {
                    visible: spanRow.record.quote !== undefined
                    Layout.fillWidth: true
                    text: spanRow.record.quote ?? ""
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: spanRow.record.words
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                }
                Text {
                    objectName: "spanState"
                    text: spanRow.record.keepLabel
                    font.pixelSize: Brand.type.caption2
                    font.weight: Font.Medium
                    color: spanRow.record.isCut ? Brand.color.destructive : Brand.color.secondary
                }
                Button {
                    id: spanAction
                    objectName: "spanCut_" + spanRow.record.id
                    text: spanRow.record.actionLabel
                    Accessible.name: qsTr("%1, %2").arg(text).arg(spanRow.record.range)
                    onClicked: root.spanToggled(spanRow.record.id, !spanRow.record.isCut)
                    contentItem: Text {
                        text: spanAction.text
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.accentText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 22
                        implicitWidth: 52
                        radius: 5
                        color: spanAction.down ? Brand.color.border : Brand.color.background
                        border.width: 1
                        border.color: Brand.color.border
                        FocusRing {
                            target: spanAction
                            visible: spanAction.visualFocus
                        }
                    }
                }
            }
        }
    }
}
