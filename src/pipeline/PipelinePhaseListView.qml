import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline

// One line per pipeline stage: done with its time, running with elapsed and remaining time (and
// a stall warning when it went quiet), or waiting with its estimate. Shows what its host built;
// it computes nothing itself and has no timer of its own.
ColumnLayout {
    id: root

    required property PipelinePhaseListModel rows

    spacing: Brand.spacing.xs

    Repeater {
        model: root.rows
        delegate: ColumnLayout {
            id: row

            required property int stage
            required property string label
            required property int status
            required property string iconName
            required property string trailingText
            required property string stallWarning
            required property string accessibilityLabel

            objectName: "phaseRow" + stage
            Layout.fillWidth: true
            spacing: Brand.spacing.hair

            Accessible.role: Accessible.StaticText
            Accessible.name: accessibilityLabel

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm

                StatusIcon {
                    Layout.alignment: Qt.AlignVCenter
                    symbol: row.iconName
                    Accessible.ignored: true
                }

                Text {
                    objectName: "stageLabel"
                    text: row.label
                    font.pixelSize: Brand.type.footnote
                    font.weight: row.status === PipelinePhaseListModel.Status.Running ? Font.DemiBold : Font.Normal
                    color: row.status === PipelinePhaseListModel.Status.Pending ? Brand.color.secondary : Brand.color.ink
                    Accessible.ignored: true
                }

                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 8
                }

                Text {
                    objectName: "trailingText"
                    visible: text.length > 0
                    text: row.trailingText
                    font.pixelSize: Brand.type.caption
                    font.family: "monospace"
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
            }

            RowLayout {
                visible: row.stallWarning.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.wide
                spacing: Brand.spacing.xs

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "\u26A0"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "stallWarning"
                    Layout.fillWidth: true
                    text: row.stallWarning
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    wrapMode: Text.WordWrap
                    Accessible.ignored: true
                }
            }
        }
    }
}
