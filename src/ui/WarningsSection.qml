pragma ComponentBehavior: Bound
import QtQuick
import Lumvarde.Ui
import QtQuick.Controls
import QtQuick.Layouts

// A list of warning texts under an optional headline and explanation, optionally boxed.
// Shows nothing at all when there are no warnings.
Rectangle {
    id: root

    required property var warnings
    property string headline: ""
    property string explanation: ""
    property bool boxed: false

    readonly property bool hasHeadline: headline.length > 0

    visible: warnings.length > 0
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: visible ? column.implicitHeight + 2 * padding : 0
    readonly property int padding: boxed ? 16 : 0
    radius: 10
    color: boxed ? Brand.color.surface : "transparent"
    border.width: boxed ? 1 : 0
    border.color: Brand.color.border

    Accessible.role: Accessible.Grouping
    Accessible.name: hasHeadline ? headline : Warnings.headline(warnings.length)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: root.padding
        spacing: Brand.spacing.xs

        RowLayout {
            visible: root.hasHeadline
            spacing: Brand.spacing.sm
            Text {
                text: "\u26A0"
                font.pixelSize: Brand.type.callout
                color: Brand.color.secondary
                Accessible.ignored: true
            }
            Text {
                text: root.headline
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
        }

        Text {
            visible: root.explanation.length > 0
            Layout.fillWidth: true
            text: root.explanation
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }

        Repeater {
            model: root.warnings
            delegate: RowLayout {
                id: warningRow
                required property string modelData
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    visible: !root.hasHeadline
                    Layout.alignment: Qt.AlignTop
                    text: "\u26A0"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                TextEdit {
                    Layout.fillWidth: true
                    text: warningRow.modelData
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    // Long warnings are cut after 12 lines; the full text stays in the tooltip.
                    clip: true
                    Layout.maximumHeight: Math.ceil(fontMetrics.lineSpacing * 12)
                    FontMetrics {
                        id: fontMetrics
                        font.pixelSize: Brand.type.caption
                    }
                    HoverHandler {
                        id: hover
                    }
                    ToolTip.visible: hover.hovered && lineCount > 12
                    ToolTip.text: warningRow.modelData
                }
            }
        }
    }
}
