pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// The audio anomalies of one cut: the kept, cut and total lengths, the refused change, and one
// row per anomaly. Writes go straight to the cut through the model; the host seeks its player.
Rectangle {
    id: root

    required property AnomalyRowModel model

    signal seek(real seconds)

    AnomalyMapPresenter {
        id: map
        model: root.model
    }

    implicitWidth: 520
    implicitHeight: 420
    color: Brand.color.background

    component DurationStat: ColumnLayout {
        property string label
        property string value
        property bool emphasized: false
        spacing: Brand.spacing.hair
        Text {
            text: parent.label
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
        }
        Text {
            objectName: parent.objectName + "Value"
            text: parent.value
            font.family: "monospace"
            font.pixelSize: Brand.type.headline
            font.weight: parent.emphasized ? Font.DemiBold : Font.Normal
            color: parent.emphasized ? Brand.color.accentText : Brand.color.ink
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "header"
            Layout.fillWidth: true
            implicitHeight: stats.implicitHeight + 32
            color: Brand.color.surface
            RowLayout {
                id: stats
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: Brand.spacing.md
                spacing: Brand.spacing.lg
                DurationStat {
                    objectName: "remaining"
                    label: qsTr("Remaining", "Duration stat label")
                    value: map.remainingText
                    emphasized: true
                }
                DurationStat {
                    objectName: "cut"
                    label: qsTr("cut", "Duration stat label: cut away")
                    value: map.cutText
                }
                DurationStat {
                    objectName: "total"
                    label: qsTr("total", "Duration stat label: total")
                    value: map.totalText
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Brand.color.border
            }
        }

        Rectangle {
            objectName: "validationBanner"
            visible: map.errorShown
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 16
            color: Qt.rgba(Brand.color.destructive.r, Brand.color.destructive.g, Brand.color.destructive.b, 0.08)
            RowLayout {
                id: bannerRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: Brand.spacing.sm
                spacing: Brand.spacing.sm
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    lineWidth: 1.5
                    color: Brand.color.destructive
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.hair
                    Text {
                        text: qsTr("Change discarded: the cut is unchanged")
                        font.pixelSize: Brand.type.footnote
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    TextEdit {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: map.errorText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Brand.color.border
            }
        }

        ScrollView {
            objectName: "list"
            visible: !map.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: parent.width
                spacing: 0
                Repeater {
                    model: map.rows
                    Rectangle {
                        id: rowBox
                        required property var record
                        required property int index
                        Layout.fillWidth: true
                        Layout.leftMargin: Brand.spacing.snug
                        Layout.rightMargin: Brand.spacing.snug
                        Layout.topMargin: index === 0 ? 12 : 0
                        implicitHeight: rowView.implicitHeight + 8
                        color: Brand.color.surface
                        AnomalyRowView {
                            id: rowView
                            objectName: "row_" + rowBox.record.id
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: Brand.spacing.snug
                            anchors.rightMargin: Brand.spacing.snug
                            anomaly: rowBox.record
                            onSeek: seconds => root.seek(seconds)
                            onToggled: keep => map.setKeep(rowBox.record.id, keep)
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.leftMargin: Brand.spacing.snug
                            height: 1
                            color: Brand.color.border
                        }
                    }
                }
            }
        }

        Item {
            objectName: "emptyState"
            visible: map.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A sheet that sizes itself to its content still shows the line.
            implicitHeight: emptyColumn.implicitHeight + 2 * Brand.spacing.lg
            ColumnLayout {
                id: emptyColumn
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                spacing: Brand.spacing.tight
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "waveform.badge.exclamationmark"
                    size: 32
                    lineWidth: 1.5
                    color: Brand.color.secondary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("No noise found")
                    font.pixelSize: Brand.type.headline
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width
                    text: qsTr("No audio anomalies were detected.")
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
            }
        }
    }
}
