import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// One cut: its range, length and reason over the words around it. The whole row is a button that
// moves the preview to the cut's start.
AbstractButton {
    id: root

    // A record of CutListModel.rowModel.
    required property var row

    signal seek(real seconds)

    // The pointer rests on the risk mark, which shows its own tip instead of the row's.
    property bool riskPointed: false

    hoverEnabled: true
    topPadding: Brand.spacing.xs
    bottomPadding: Brand.spacing.xs
    leftPadding: 0
    rightPadding: 0
    implicitWidth: 480
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    ToolTip.visible: hovered && !riskPointed
    ToolTip.delay: 600
    ToolTip.text: row.tooltip
    Accessible.role: Accessible.Button
    Accessible.name: row.accessibilityTitle
    Accessible.description: row.accessibilityValue
    onClicked: root.seek(row.startS)
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        color: root.hovered ? Brand.color.hover : "transparent"
        FocusRing {
            target: root
            anchors.margins: 0
        }
    }

    contentItem: ColumnLayout {
        spacing: Brand.spacing.hair

        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Text {
                objectName: "rangeText"
                text: root.row.range
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.ink
            }
            Text {
                text: "·"
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
            }
            Text {
                objectName: "lengthText"
                text: root.row.length
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.secondary
            }
            Text {
                text: "·"
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
            }
            Text {
                objectName: "reasonText"
                text: root.row.reason
                font.pixelSize: Brand.type.footnote
                font.weight: Font.Medium
                color: root.row.redaction ? Brand.color.destructive : Brand.color.ink
            }
            Text {
                objectName: "riskMark"
                visible: root.row.hasRisk
                text: "⚠️"
                font.pixelSize: Brand.type.caption
                HoverHandler {
                    onHoveredChanged: root.riskPointed = hovered
                }
                ToolTip.visible: root.riskPointed
                ToolTip.text: root.row.riskNote
            }
            Item {
                Layout.fillWidth: true
            }
        }
        Text {
            objectName: "wordsLine"
            visible: root.row.detail === CutListRowDetail.Words
            Layout.fillWidth: true
            textFormat: Text.RichText
            text: visible ? CutListRowFormat.wordsLine(root.row, Brand.color.secondary, Brand.color.destructive, Brand.color.ink) : ""
            font.pixelSize: Brand.type.footnote
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Text {
            objectName: "wordCount"
            visible: root.row.detail === CutListRowDetail.Count
            text: root.row.wordCount
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
        }
    }
}
