pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// The keep-more card of a screencast demo: how many of the longest waiting pauses to trim, or the
// target length, the estimated length against the source, and Apply or Cancel. Loads nothing;
// everything comes from the presenter over the model.
Rectangle {
    id: root

    required property KeepMoreModel model

    KeepMorePresenter {
        id: keepMore
        model: root.model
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

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.hair
            Text {
                Layout.fillWidth: true
                text: qsTr("Keep demo: trim the longest waiting pauses")
                font.pixelSize: Brand.type.headline
                font.weight: Font.DemiBold
                color: Brand.color.ink
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Screencast demo: only the longest waiting pauses are trimmed, the rest of the demo stays intact.")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }

        // Controls.
        ColumnLayout {
            objectName: "controls"
            visible: keepMore.hasPool
            Layout.fillWidth: true
            spacing: Brand.spacing.md

            RowLayout {
                objectName: "recommendation"
                visible: keepMore.recommendationShown
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                SymbolIcon {
                    name: "wand.and.stars"
                    size: 12
                    lineWidth: 1.5
                    color: Brand.color.secondary
                }
                Text {
                    objectName: "recommendationText"
                    Layout.fillWidth: true
                    text: keepMore.recommendationText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Trim waiting pauses")
                        font.pixelSize: Brand.type.footnote
                        font.weight: Font.Medium
                        color: Brand.color.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "countText"
                        text: keepMore.countText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                }
                Slider {
                    objectName: "countSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(keepMore.poolCount, 1)
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: keepMore.count
                    enabled: keepMore.countEnabled
                    palette.dark: Brand.color.accent
                    palette.highlight: Brand.color.accent
                    Accessible.name: qsTr("Set the number of waiting pauses to trim")
                    onMoved: keepMore.count = value
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Target length")
                        font.pixelSize: Brand.type.footnote
                        font.weight: Font.Medium
                        color: Brand.color.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "targetText"
                        text: keepMore.targetText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                }
                Slider {
                    objectName: "targetSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: keepMore.targetMaximumS
                    value: keepMore.targetLengthS
                    enabled: keepMore.targetEnabled
                    palette.dark: Brand.color.accent
                    palette.highlight: Brand.color.accent
                    Accessible.name: qsTr("Set the target length of the demo")
                    onMoved: keepMore.targetLengthS = value
                }
            }
        }

        Rectangle {
            visible: keepMore.hasPool
            Layout.fillWidth: true
            implicitHeight: 1
            color: Brand.color.border
        }

        // Estimated length.
        RowLayout {
            objectName: "preview"
            visible: keepMore.hasPool
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            ColumnLayout {
                spacing: Brand.spacing.xs
                Text {
                    text: qsTr("Estimated length").toUpperCase()
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.Medium
                    color: Brand.color.secondary
                }
                RowLayout {
                    spacing: Brand.spacing.xs
                    Text {
                        objectName: "estimatedText"
                        text: keepMore.estimatedText
                        font.family: "monospace"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                        opacity: keepMore.running ? 0.5 : 1
                    }
                    Text {
                        objectName: "sourceText"
                        Layout.alignment: Qt.AlignBaseline
                        text: keepMore.sourceText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.body
                        color: Brand.color.secondary
                    }
                    Text {
                        objectName: "keptText"
                        Layout.alignment: Qt.AlignBaseline
                        text: keepMore.keptText
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            RowLayout {
                objectName: "runningIndicator"
                visible: keepMore.running
                spacing: Brand.spacing.sm
                Spinner {
                    running: keepMore.running
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
                Text {
                    objectName: "runningText"
                    text: keepMore.runningText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        // Footer: failure note and the button.
        ColumnLayout {
            objectName: "footer"
            visible: keepMore.hasPool
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            ColumnLayout {
                objectName: "failureNote"
                visible: keepMore.failure.shown
                Layout.fillWidth: true
                spacing: Brand.spacing.hair
                Accessible.role: Accessible.StaticText
                Accessible.name: keepMore.failure.headline + "\n" + keepMore.failure.nextStep
                Text {
                    objectName: "failureHeadline"
                    Layout.fillWidth: true
                    text: keepMore.failure.headline
                    font.pixelSize: Brand.type.footnote
                    font.weight: Font.DemiBold
                    color: Brand.color.destructive
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "failureNextStep"
                    Layout.fillWidth: true
                    text: keepMore.failure.nextStep
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
                TextEdit {
                    visible: keepMore.failure.hasDetail
                    Layout.fillWidth: true
                    text: keepMore.failure.detail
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
                    visible: keepMore.running
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onClicked: keepMore.cancel()
                }
                PrimaryButton {
                    objectName: "applyButton"
                    visible: keepMore.applyShown
                    text: qsTr("Apply")
                    onClicked: keepMore.apply()
                }
            }
        }

        // Without a table yet.
        RowLayout {
            objectName: "emptyHint"
            visible: !keepMore.hasPool
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Brand.spacing.sm
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: "wand.and.stars"
                size: 14
                lineWidth: 1.5
                color: Brand.color.secondary
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("No marathon data yet: run the Keep-More pass to trim the longest waiting pauses.")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }

        WarningsSection {
            objectName: "warnings"
            Layout.fillWidth: true
            warnings: keepMore.stickyNotices
        }
    }
}
