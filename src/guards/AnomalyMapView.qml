pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Guards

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
        spacing: 2
        Text {
            text: parent.label
            font.pixelSize: 11
            color: Brand.color.secondary
        }
        Text {
            objectName: parent.objectName + "Value"
            text: parent.value
            font.family: "monospace"
            font.pixelSize: 15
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
                anchors.margins: 16
                spacing: 24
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
                Item { Layout.fillWidth: true }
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
                anchors.margins: 8
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    lineWidth: 1.5
                    color: Brand.color.destructive
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: qsTr("Change discarded: EDL unchanged")
                        font.pixelSize: 12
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
                        font.pixelSize: 11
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
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: index === 0 ? 12 : 0
                        implicitHeight: rowView.implicitHeight + 8
                        color: Brand.color.surface
                        AnomalyRowView {
                            id: rowView
                            objectName: "row_" + rowBox.modelData.id
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            anomaly: rowBox.modelData
                            onSeek: seconds => root.seek(seconds)
                            onToggled: keep => map.setKeep(rowBox.modelData.id, keep)
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.leftMargin: 12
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
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                spacing: 6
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
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width
                    text: qsTr("No audio anomalies were detected.")
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    color: Brand.color.secondary
                }
            }
        }
    }
}
