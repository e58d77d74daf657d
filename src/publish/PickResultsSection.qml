pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// How the thumbnail run stands (running, candidates, skipped, failed), the safe-mode picture with
// its phone-size check, and the quality tier. A click on a picture makes it the thumbnail.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick

    objectName: "resultsSection"
    spacing: Brand.spacing.sm
    visible: root.pick.results.runRow !== PickResults.RunRow.None || root.pick.results.safeModeThumbnail.length > 0 || root.pick.results.qualityLabel.length > 0

    RowLayout {
        objectName: "runningRow"
        Layout.fillWidth: true
        visible: root.pick.results.runRow === PickResults.RunRow.Running
        spacing: Brand.spacing.sm
        Spinner {
            implicitWidth: 20
            implicitHeight: 20
        }
        Label {
            text: qsTr("Generating and ranking suggestions…")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "cancelRunButton"
            text: qsTr("Cancel")
            font.pixelSize: Brand.type.caption
            onClicked: root.pick.cancelThumbnail()
        }
    }

    ColumnLayout {
        objectName: "candidateGrid"
        Layout.fillWidth: true
        visible: root.pick.results.runRow === PickResults.RunRow.Candidates
        spacing: Brand.spacing.xs
        Label {
            text: qsTr("Suggestions: click the best one (you choose, not the AI):")
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            color: Brand.color.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.md
            Repeater {
                model: root.pick.results.candidateList
                delegate: AbstractButton {
                    id: cell
                    required property var record
                    objectName: "candidate:" + record.fileName
                    onClicked: root.pick.pickPicture(record.path)
                    Accessible.name: qsTr("Thumbnail suggestion %1").arg(record.fileName)
                    FocusRing {
                        visible: cell.visualFocus
                    }
                    contentItem: ColumnLayout {
                        spacing: Brand.spacing.xs
                        PickPicture {
                            source: root.pick.fileUrl(cell.record.path)
                            visible: !broken
                            Layout.preferredWidth: 168
                            Layout.preferredHeight: 94.5
                        }
                        RowLayout {
                            spacing: Brand.spacing.xs
                            Label {
                                objectName: "caption"
                                text: cell.record.scored ? cell.record.similarity : cell.record.fileName
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.secondary
                                maximumLineCount: 1
                            }
                            Label {
                                objectName: "faceNotChecked"
                                visible: !cell.record.scored
                                text: cell.record.unchecked
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.secondary
                            }
                            Label {
                                objectName: "earlierCut"
                                visible: cell.record.earlier.length > 0
                                text: cell.record.earlier
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.destructive
                            }
                            Label {
                                objectName: "weakMatch"
                                visible: cell.record.weak
                                text: qsTr("weak face match")
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.destructive
                            }
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    RowLayout {
        objectName: "skippedRow"
        Layout.fillWidth: true
        visible: root.pick.results.runRow === PickResults.RunRow.Skipped
        spacing: Brand.spacing.sm
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            size: 13
            color: Brand.color.secondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Label {
                objectName: "skippedHeadline"
                Layout.fillWidth: true
                text: root.pick.results.skippedHeadline
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: root.pick.results.skippedDetail
                font.pixelSize: Brand.type.caption2
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }
    }

    RowLayout {
        objectName: "failedRow"
        Layout.fillWidth: true
        visible: root.pick.results.runRow === PickResults.RunRow.Failed
        spacing: Brand.spacing.xs
        Label {
            Layout.alignment: Qt.AlignTop
            text: "\u2297"
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: root.pick.results.failedText
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        objectName: "safeModeResult"
        Layout.fillWidth: true
        visible: root.pick.results.safeModeThumbnail.length > 0
        spacing: Brand.spacing.xs
        Label {
            text: qsTr("Safe mode (real portrait, zero drift):")
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            color: Brand.color.secondary
        }
        AbstractButton {
            id: safeButton
            objectName: "safeModePicture"
            Accessible.name: qsTr("Safe-mode thumbnail")
            onClicked: root.pick.pickPicture(root.pick.results.safeModeThumbnail)
            FocusRing {
                visible: parent.visualFocus
            }
            contentItem: PickPicture {
                implicitWidth: 168
                implicitHeight: 94.5
                source: root.pick.fileUrl(root.pick.results.safeModeThumbnail)
            }
        }
        RowLayout {
            objectName: "legibilityPreview"
            Layout.fillWidth: true
            visible: (safeButton.contentItem as PickPicture)?.loaded ?? false
            spacing: Brand.spacing.sm
            PickPicture {
                Layout.preferredWidth: 160
                Layout.preferredHeight: 90
                fillMode: Image.Stretch
                source: root.pick.fileUrl(root.pick.results.safeModeThumbnail)
                Accessible.name: qsTr("Mobile legibility preview at 160 by 90 pixels")
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Mobile check (160×90): are the emotion, the text and the subject still readable?")
                font.pixelSize: Brand.type.caption2
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }
    }

    ColumnLayout {
        objectName: "qualitySection"
        Layout.fillWidth: true
        visible: root.pick.results.qualityLabel.length > 0
        spacing: Brand.spacing.hair
        RowLayout {
            spacing: Brand.spacing.xs
            SymbolIcon {
                name: root.pick.results.qualityEmergency ? "exclamationmark.triangle.fill" : "checkmark.seal.fill"
                size: 11
                color: root.pick.results.qualityEmergency ? Brand.color.destructive : Brand.color.secondary
            }
            Label {
                objectName: "qualityLabel"
                text: root.pick.results.qualityLabel
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: root.pick.results.qualityEmergency ? Brand.color.destructive : Brand.color.secondary
            }
        }
        Label {
            Layout.fillWidth: true
            visible: root.pick.results.qualityAdvice.length > 0
            text: root.pick.results.qualityAdvice
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
    }
}
