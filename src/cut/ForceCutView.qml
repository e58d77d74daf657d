pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// Marks ranges of the source that must not appear in the video and recomputes the cut without
// them. Positions come from the review's player; only its current position (ms) is read.
Rectangle {
    id: root

    required property ForceCutModel model
    property var player: null

    function playerSeconds() {
        return root.player && root.player.position !== undefined ? root.player.position / 1000 : NaN;
    }

    ForceCutEditor {
        id: editor
        model: root.model
    }

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 32
    color: Brand.color.surface
    radius: 10
    border.width: 1
    border.color: Brand.color.border
    clip: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.hair
            RowLayout {
                spacing: Brand.spacing.sm
                Text {
                    text: "\u25C9"
                    font.pixelSize: Brand.type.body
                    color: Brand.color.destructive
                    Accessible.ignored: true
                }
                Text {
                    text: qsTr("Remove ranges unconditionally")
                    font.pixelSize: Brand.type.headline
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Scrub the preview to the secret (API key, dashboard), set start and end, then recompute the cut. The marked ranges are removed unconditionally.")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Button {
                    objectName: "startButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !editor.running
                    text: "\u21E4 " + editor.startLabel
                    palette.buttonText: Brand.color.accentText
                    Accessible.name: qsTr("Set the current player position as the redaction start")
                    Accessible.description: editor.startLabel
                    onClicked: editor.setStart(root.playerSeconds())
                }
                Button {
                    objectName: "endButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: !editor.running
                    text: editor.endLabel + " \u21E5"
                    palette.buttonText: Brand.color.accentText
                    Accessible.name: qsTr("Set the current player position as the redaction end")
                    Accessible.description: editor.endLabel
                    onClicked: editor.setEnd(root.playerSeconds())
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    objectName: "validationText"
                    visible: text.length > 0
                    text: editor.validationText.length > 0 ? "\u26A0 " + editor.validationText : ""
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.destructive
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "addButton"
                    text: qsTr("Add")
                    enabled: editor.canAdd
                    palette.buttonText: Brand.color.accentText
                    Accessible.name: text
                    onClicked: editor.add()
                }
            }
        }

        ColumnLayout {
            objectName: "rangeList"
            visible: editor.canRecompute
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Text {
                objectName: "rangesHeading"
                text: editor.rangesHeading.toUpperCase()
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            Repeater {
                model: editor.ranges
                RowLayout {
                    id: rangeRow
                    required property int index
                    required property var record
                    Layout.fillWidth: true
                    Layout.topMargin: 3
                    Layout.bottomMargin: 3
                    spacing: Brand.spacing.sm
                    Text {
                        text: "\u25CC"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.destructive
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "rangeTimes" + rangeRow.index
                        text: rangeRow.record.times
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                    Text {
                        text: rangeRow.record.length
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        objectName: "removeRange" + rangeRow.index
                        enabled: !editor.running
                        text: "\u2715"
                        font.pixelSize: Brand.type.caption
                        Accessible.name: rangeRow.record.removeName
                        onClicked: editor.remove(rangeRow.index)
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Brand.color.border
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Text {
                objectName: "successText"
                visible: editor.succeeded
                text: "\u2714 " + qsTr("Cut recomputed with redactions.")
                font.pixelSize: Brand.type.caption
                color: "#2e9d4f"
            }
            Text {
                visible: editor.succeeded && editor.warningMessage.length > 0
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "\u26A0 " + editor.warningMessage
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            Text {
                visible: editor.succeeded && editor.message.length > 0
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "\u2139 " + editor.message
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            ColumnLayout {
                objectName: "failureNote"
                visible: editor.failure.shown
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                Text {
                    objectName: "failureHeadline"
                    Layout.fillWidth: true
                    text: editor.failure.headline
                    font.pixelSize: Brand.type.footnote
                    font.weight: Font.DemiBold
                    color: Brand.color.destructive
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: editor.failure.nextStep
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    visible: editor.failure.hasDetail
                    Layout.fillWidth: true
                    text: editor.failure.detail
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: Brand.type.caption2
                    font.family: "monospace"
                    color: Brand.color.secondary
                    wrapMode: TextEdit.Wrap
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Spinner {
                    visible: editor.running
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    objectName: "runningText"
                    visible: editor.running
                    text: editor.runningText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    visible: editor.running
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onClicked: editor.cancel()
                }
                PrimaryButton {
                    objectName: "recomputeButton"
                    visible: !editor.running
                    enabled: editor.canRecompute
                    text: qsTr("Recompute cut with redactions")
                    Accessible.description: editor.recomputeHint
                    onClicked: editor.recompute()
                }
            }
        }
    }
}
