pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Pauses

// Every pause of the cut, with a keyframe tile per silence pause and the keep-or-cut switch of
// the selected one. Writes go straight to the cut through the model; Apply only closes.
Rectangle {
    id: root

    required property PauseMapModel model
    // The review's player; the preview shows its picture while the panel is open.
    property MediaPlayer player: null
    // The source video file, for the keyframe tiles; none shows empty tiles.
    property string source: ""
    property alias selectedPauseId: presenter.selectedPauseId

    signal seek(real seconds)
    signal apply()

    PauseAdjustPresenter {
        id: presenter
        model: root.model
    }

    implicitWidth: 640
    implicitHeight: 560
    color: Brand.color.surface

    Component.onCompleted: if (root.player) root.player.videoOutput = preview
    Component.onDestruction: if (root.player) root.player.pause()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Brand.spacing.wide
        spacing: 13

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                Layout.preferredWidth: 300
                Layout.preferredHeight: 170
                Layout.alignment: Qt.AlignTop
                radius: 8
                color: Brand.color.background
                border.width: 1
                border.color: Brand.color.border
                clip: true
                VideoOutput {
                    id: preview
                    anchors.fill: parent
                    anchors.margins: 1
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 9
                Text {
                    objectName: "pausesFound"
                    text: presenter.pausesFoundText
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
                Text {
                    objectName: "keptCut"
                    text: presenter.keptCutText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.accentText
                }
                RowLayout {
                    objectName: "shortestRow"
                    visible: presenter.shortestText.length > 0
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Shortest pause")
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 6 }
                    Text {
                        objectName: "shortestValue"
                        text: presenter.shortestText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.accentText
                    }
                }
                RowLayout {
                    visible: presenter.hasSelection
                    spacing: Brand.spacing.tight
                    Switch {
                        objectName: "keepToggle"
                        checked: presenter.selectedKept
                        palette.highlight: Brand.color.accent
                        Accessible.name: qsTr("Keep or cut")
                        Accessible.description: presenter.selectedKeepLabel
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => presenter.selectedKept)
                            presenter.setSelectedKeep(wanted)
                        }
                    }
                    Text {
                        objectName: "keepLabel"
                        text: presenter.selectedKeepLabel
                        font.pixelSize: Brand.type.footnote
                        font.weight: Font.Medium
                        color: presenter.selectedKept ? Brand.color.ink : Brand.color.secondary
                    }
                }
            }
        }

        ScrollView {
            objectName: "scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: parent.width
                spacing: 13

                RowLayout {
                    objectName: "errorLine"
                    visible: presenter.errorShown
                    Layout.fillWidth: true
                    spacing: Brand.spacing.sm
                    Text {
                        Layout.alignment: Qt.AlignTop
                        text: "\u26A0"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.destructive
                    }
                    Text {
                        objectName: "errorHeadline"
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("Change discarded: EDL unchanged")
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    TextEdit {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: presenter.errorText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption2
                        color: Brand.color.secondary
                    }
                }

                AutoKeptGuardBanner {
                    objectName: "guardBanner"
                    visible: presenter.bannerShown
                    Layout.fillWidth: true
                    label: presenter.bannerLabel
                    spans: presenter.bannerSpans
                    radius: 8
                }

                ColumnLayout {
                    objectName: "emptyState"
                    visible: presenter.isEmpty
                    Layout.fillWidth: true
                    Layout.topMargin: Brand.spacing.lg
                    spacing: Brand.spacing.tight
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\u223F"
                        font.pixelSize: Brand.type.largeTitle
                        color: Brand.color.secondary
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No pauses")
                        font.pixelSize: Brand.type.headline
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("This cut contains no cuttable pauses.")
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }

                ScrollView {
                    objectName: "frameStrip"
                    visible: presenter.tiles.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80
                    ScrollBar.horizontal.policy: presenter.stripScrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                    Row {
                        spacing: Brand.spacing.tight
                        Repeater {
                            model: presenter.tiles
                            AbstractButton {
                                id: tile
                                required property var modelData
                                objectName: "tile_" + modelData.id
                                implicitWidth: 78
                                implicitHeight: tileColumn.implicitHeight
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                Accessible.description: modelData.accessibleValue
                                Accessible.selected: modelData.isSelected
                                onClicked: {
                                    presenter.select(modelData.id)
                                    root.seek(modelData.startS)
                                }
                                contentItem: Column {
                                    id: tileColumn
                                    spacing: Brand.spacing.xs
                                    Rectangle {
                                        width: 78
                                        height: 48
                                        radius: 5
                                        color: Brand.color.surface2
                                        opacity: tile.modelData.isKept ? 1 : 0.55
                                        border.width: tile.modelData.isSelected || tile.activeFocus ? 1 : 0
                                        border.color: Brand.color.accent
                                        clip: true
                                        PauseFrameStripView {
                                            visible: root.source.length > 0
                                            anchors.fill: parent
                                            source: root.source
                                            startS: tile.modelData.midS
                                            endS: tile.modelData.midS
                                            frameWidth: 78
                                            frameHeight: 48
                                            Accessible.ignored: true
                                        }
                                        Text {
                                            visible: tile.modelData.hasRisk
                                            anchors.top: parent.top
                                            anchors.right: parent.right
                                            anchors.margins: 3
                                            text: "\u26A0"
                                            font.pixelSize: Brand.type.caption2
                                            color: Brand.color.destructive
                                            Accessible.ignored: true
                                        }
                                    }
                                    Text {
                                        text: tile.modelData.timecode
                                        font.family: "monospace"
                                        font.pixelSize: 9
                                        color: tile.modelData.isSelected ? Brand.color.accentText : Brand.color.cut
                                    }
                                }
                                background: null
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "rowList"
                    visible: !presenter.isEmpty
                    Layout.fillWidth: true
                    spacing: Brand.spacing.xs
                    Text {
                        text: qsTr("Every pause and cut")
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.DemiBold
                        color: Brand.color.secondary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Repeater {
                        model: presenter.rows
                        Rectangle {
                            id: rowBox
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: rowView.implicitHeight
                            color: modelData.highlighted ? Brand.color.surface2 : "transparent"
                            PauseRowView {
                                id: rowView
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: Brand.spacing.sm
                                anchors.rightMargin: Brand.spacing.sm
                                pause: rowBox.modelData
                                onSeek: seconds => root.seek(seconds)
                                onToggled: keep => presenter.setKeep(rowBox.modelData.id, keep)
                            }
                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: 1
                                color: Brand.color.border
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: qsTr("Applies to the plan immediately.")
                font.pixelSize: Brand.type.caption2
                color: Brand.color.secondary
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 10 }
            Button {
                id: applyButton
                objectName: "applyButton"
                text: qsTr("Apply")
                Accessible.name: text
                padding: 0
                topPadding: 9
                bottomPadding: 9
                leftPadding: Brand.spacing.wide
                rightPadding: Brand.spacing.wide
                implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
                onClicked: root.apply()
                contentItem: Text {
                    text: applyButton.text
                    font.family: Brand.displayFontName
                    font.pixelSize: Brand.type.body
                    font.bold: true
                    color: Brand.color.accentForeground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: Brand.color.accent
                    border.width: applyButton.activeFocus ? 2 : 0
                    border.color: Brand.color.ink
                }
            }
        }
    }
}
