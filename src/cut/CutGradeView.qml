pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// The cut level panel: four levels, the custom seconds, the kept length against the source, and
// Apply or Cancel. Everything it shows comes from the chooser over the model.
Rectangle {
    id: root

    required property CutGradeModel model
    property bool autoApply: false

    CutGradeChooser {
        id: chooser
        model: root.model
        autoApply: root.autoApply
    }

    implicitWidth: 420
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

        // Header with the information button.
        RowLayout {
            spacing: Brand.spacing.xs
            Text {
                text: qsTr("Cut level").toUpperCase()
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            ToolButton {
                id: infoButton
                objectName: "infoButton"
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                ToolTip.visible: hovered || activeFocus
                ToolTip.text: qsTr("What does each cut level do?")
                Accessible.name: qsTr("What does each cut level do?")
                contentItem: SymbolIcon {
                    name: "info.circle"
                    size: 13
                    color: Brand.color.secondary
                }
                background: null
                onClicked: infoPopup.open()

                Popup {
                    id: infoPopup
                    y: infoButton.height + 4
                    width: 320
                    padding: Brand.spacing.snug
                    contentItem: ColumnLayout {
                        spacing: Brand.spacing.tight
                        Text {
                            text: qsTr("Cut level")
                            font.pixelSize: Brand.type.body
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                        Repeater {
                            model: chooser.levelLines
                            Text {
                                required property var modelData
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                font.pixelSize: Brand.type.caption
                                color: Brand.color.ink
                                textFormat: Text.StyledText
                                text: "<b>" + modelData.label + "</b> " + modelData.blurb
                            }
                        }
                    }
                }
            }
        }

        // Picker and recommended badge.
        ColumnLayout {
            spacing: Brand.spacing.xs
            Layout.fillWidth: true
            RowLayout {
                objectName: "picker"
                spacing: 0
                enabled: !chooser.running
                Accessible.role: Accessible.PageTabList
                Accessible.name: qsTr("Cut level")
                Repeater {
                    model: chooser.choiceTitles
                    Button {
                        id: segment
                        required property int index
                        required property string modelData
                        objectName: "segment" + index
                        readonly property bool selected: chooser.choiceIndex === index
                        checkable: true
                        checked: selected
                        text: modelData
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData
                        Accessible.checked: selected
                        onClicked: chooser.choiceIndex = index
                        contentItem: Text {
                            text: segment.text
                            font.pixelSize: Brand.type.footnote
                            font.weight: segment.selected ? Font.DemiBold : Font.Normal
                            color: segment.selected ? Brand.color.accentForeground : Brand.color.ink
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            implicitWidth: 88
                            implicitHeight: 26
                            radius: 6
                            color: segment.selected ? Brand.color.accent : Brand.color.background
                            border.width: segment.activeFocus ? 2 : 1
                            border.color: segment.activeFocus ? Brand.color.accent : Brand.color.border
                            opacity: segment.enabled ? 1 : 0.5
                        }
                    }
                }
            }
            Rectangle {
                objectName: "recommendedBadge"
                implicitWidth: badgeRow.implicitWidth + 12
                implicitHeight: badgeRow.implicitHeight + 4
                radius: height / 2
                color: Brand.color.hover
                RowLayout {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: Brand.spacing.xs
                    Text {
                        text: "\u2605"
                        font.pixelSize: 9
                        color: Brand.color.accent
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "recommendedText"
                        text: chooser.recommendedText
                        font.pixelSize: Brand.type.caption2
                        font.weight: Font.Medium
                        color: Brand.color.accent
                    }
                }
            }
        }

        // Custom seconds.
        ColumnLayout {
            objectName: "customControls"
            visible: chooser.customShown
            enabled: !chooser.running
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            ScrubbableNumberField {
                objectName: "minSilenceField"
                Layout.fillWidth: true
                value: chooser.customMinSilenceS
                from: 0.3
                to: 3.0
                step: 0.05
                label: qsTr("Minimum silence", "custom cut-level field")
                unit: "s"
                decimals: 2
                pointsPerStep: 6
                onEdited: value => chooser.customMinSilenceS = value
            }
            ScrubbableNumberField {
                objectName: "breathingField"
                Layout.fillWidth: true
                value: chooser.customBreathingRoomS
                from: 0.0
                to: 1.0
                step: 0.05
                label: qsTr("Breathing pause", "custom cut-level field")
                unit: "s"
                decimals: 2
                pointsPerStep: 6
                onEdited: value => chooser.customBreathingRoomS = value
            }
        }

        Text {
            objectName: "blurb"
            Layout.fillWidth: true
            text: chooser.blurb
            wrapMode: Text.WordWrap
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        // Remaining length.
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            ColumnLayout {
                spacing: Brand.spacing.xs
                Text {
                    text: qsTr("Remaining").toUpperCase()
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.Medium
                    color: Brand.color.secondary
                }
                RowLayout {
                    spacing: Brand.spacing.xs
                    Text {
                        objectName: "remainingText"
                        text: chooser.remainingText
                        font.family: "monospace"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        color: chooser.hasRemaining ? Brand.color.ink : Brand.color.secondary
                        opacity: chooser.running ? 0.5 : 1
                    }
                    Text {
                        objectName: "sourceText"
                        Layout.alignment: Qt.AlignBaseline
                        visible: text.length > 0
                        text: chooser.sourceText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.body
                        color: Brand.color.secondary
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            RowLayout {
                objectName: "runningIndicator"
                visible: chooser.running
                spacing: Brand.spacing.sm
                Spinner {
                    running: chooser.running
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    objectName: "runningText"
                    text: chooser.runningText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        // Footer: failure note and the button.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            ColumnLayout {
                objectName: "failureNote"
                visible: chooser.failure.shown
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                Text {
                    objectName: "failureHeadline"
                    Layout.fillWidth: true
                    text: chooser.failure.headline
                    font.pixelSize: Brand.type.footnote
                    font.weight: Font.DemiBold
                    color: Brand.color.destructive
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: chooser.failure.nextStep
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    visible: chooser.failure.hasDetail
                    Layout.fillWidth: true
                    text: chooser.failure.detail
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
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelButton"
                    visible: chooser.cancelShown
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onClicked: chooser.cancel()
                }
                PrimaryButton {
                    objectName: "applyButton"
                    visible: chooser.applyShown
                    enabled: chooser.applyEnabled
                    text: qsTr("Apply")
                    onClicked: chooser.apply()
                }
            }
        }

        WarningsSection {
            objectName: "warnings"
            Layout.fillWidth: true
            warnings: chooser.stickyNotices
        }
    }
}
