import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Publish

// The thumbnail surface of the publishing step for one project's publishing model. Without a
// chosen thumbnail it offers the portrait, the runs and their results to pick from; with one it
// offers the emergency confirmation, the published references, the episode number and the text
// overlay. Choosing or clearing a thumbnail shows the other layout afresh.
ColumnLayout {
    id: root

    // The project's PublishModel.
    required property PublishModel model
    readonly property ThumbnailPickViewModel pick: viewModel

    spacing: Brand.spacing.sm

    ThumbnailPickViewModel {
        id: viewModel
        model: root.model
    }

    component EmergencyConfirmSection: ColumnLayout {
        required property ThumbnailPickViewModel pick
        visible: pick.results.emergencyConfirmationNeeded
        spacing: Brand.spacing.xs
        RowLayout {
            spacing: Brand.spacing.xs
            SymbolIcon {
                name: "exclamationmark.triangle.fill"
                size: 12
                color: Brand.color.destructive
            }
            Label {
                text: qsTr("Emergency thumbnail: below series standard")
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.destructive
            }
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Automatic publishing refuses this thumbnail. Look at it, then confirm it here, or generate a new one first.")
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "thumbnail-emergency-confirm"
            text: qsTr("I looked at it: publish it anyway")
            font.pixelSize: Brand.type.caption
            onClicked: parent.pick.confirmEmergency()
        }
    }

    Loader {
        id: chosenLayout
        objectName: "chosenLayout"
        Layout.fillWidth: true
        active: viewModel.chosen
        visible: active
        // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        sourceComponent: ColumnLayout {
            spacing: Brand.spacing.sm
            EmergencyConfirmSection {
                objectName: "emergencySection"
                Layout.fillWidth: true
                pick: viewModel
            }
            ReferenceStrip {
                Layout.fillWidth: true
                pick: viewModel
            }
            EpisodeNumberSection {
                Layout.fillWidth: true
                pick: viewModel
            }
            ComposeSection {
                Layout.fillWidth: true
                pick: viewModel
            }
        }
        // qmllint enable unqualified
    }

    Loader {
        id: pickingLayout
        objectName: "pickingLayout"
        Layout.fillWidth: true
        active: !viewModel.chosen
        visible: active
        // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
        // reads of the ids around it are checked by hand.
        // qmllint disable unqualified
        sourceComponent: ColumnLayout {
            spacing: Brand.spacing.sm
            RowLayout {
                objectName: "intro"
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                Label {
                    objectName: "pickIntro"
                    text: root.model.pickingAnotherThumbnail ? qsTr("Choose another thumbnail below.") : qsTr("No thumbnail selected.")
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
                InfoPopoverButton {
                    tooltip: qsTr("How thumbnail selection works", "Info tooltip on the thumbnail pick surface")
                    title: qsTr("Choosing a thumbnail", "Info popover title on the thumbnail pick surface")
                    lines: [qsTr("Recommended: Real portrait (no drift): your real photo on a person-free background, always correct. AI generation is experimental and drifts. YOU then pick from face-ranked suggestions, nothing is ever chosen automatically.", "Thumbnail pick explanation")]
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                objectName: "staleThumbnail"
                Layout.fillWidth: true
                visible: viewModel.staleThumbnail.length > 0
                spacing: Brand.spacing.sm
                PickPicture {
                    objectName: "stalePicture"
                    source: viewModel.fileUrl(viewModel.staleThumbnail)
                    visible: !broken
                    opacity: 0.45
                    Layout.preferredWidth: 112
                    Layout.preferredHeight: 63
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.hair
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Made for an earlier cut", "Mark on the thumbnail chosen before the cut changed")
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.Medium
                        color: Brand.color.destructive
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("%1 may show what you removed since. Pick or generate a new thumbnail below.").arg(viewModel.fileName(viewModel.staleThumbnail))
                        textFormat: Text.PlainText
                        font.pixelSize: Brand.type.caption2
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                    }
                }
            }
            PortraitPickerSection {
                Layout.fillWidth: true
                pick: viewModel
            }
            PickResultsSection {
                Layout.fillWidth: true
                pick: viewModel
            }
            EmergencyConfirmSection {
                objectName: "emergencySection"
                Layout.fillWidth: true
                pick: viewModel
            }
            ColumnLayout {
                objectName: "warningsSection"
                Layout.fillWidth: true
                visible: viewModel.results.warnings.length > 0
                spacing: Brand.spacing.hair
                Repeater {
                    model: viewModel.results.warnings
                    delegate: RowLayout {
                        id: warningRow
                        required property string modelData
                        Layout.fillWidth: true
                        spacing: Brand.spacing.xs
                        SymbolIcon {
                            name: "exclamationmark.triangle"
                            size: 10
                            color: Brand.color.secondary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: warningRow.modelData
                            font.pixelSize: Brand.type.caption2
                            color: Brand.color.secondary
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
            ReferenceStrip {
                Layout.fillWidth: true
                pick: viewModel
            }
            Rectangle {
                objectName: "divider"
                Layout.fillWidth: true
                implicitHeight: 1
                color: Brand.color.border
            }
            EpisodeNumberSection {
                Layout.fillWidth: true
                pick: viewModel
            }
            PickActionsSection {
                Layout.fillWidth: true
                pick: viewModel
            }
        }
        // qmllint enable unqualified
    }

    DestinationConsentAlert {
        alert: viewModel.alert
    }
}
