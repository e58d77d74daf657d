import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Review

// The compact first view of a review: the clip and how much the cut keeps, the eight phases as a
// strip, the run plan with its levers, one primary button and the line that says what it will and
// will not do. Every text and choice comes from the screen model.
Rectangle {
    id: root

    required property ReviewScreenModel screen
    // The Copilot's toggle for the header; none leaves the header ending with the step counter.
    property Component copilotToggle: null
    // The source bar of the review column: what became of the source file and of the approval
    // that covered it. None leaves the cockpit without it.
    property Component sourceStatusBar: null

    color: Brand.color.surface
    implicitHeight: column.implicitHeight + 52

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 26
        spacing: 18

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 24
            spacing: 10

            Text {
                objectName: "cockpit.clipName"
                Layout.maximumWidth: root.width * 0.35
                text: root.screen.cockpit.clipName
                font.family: Brand.displayFontName
                font.pixelSize: 19
                font.bold: true
                color: Brand.color.ink
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                objectName: "cockpit.totalBadge"
                text: root.screen.cockpit.totalText
                font.family: "monospace"
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            Repeater {
                model: [
                    //: Cockpit header duration stat
                    {
                        "name": "remaining",
                        "label": qsTr("remaining"),
                        "value": root.screen.cockpit.remainingText,
                        "accent": true
                    },
                    //: Cockpit header duration stat: how much was removed
                    {
                        "name": "cutOut",
                        "label": qsTr("cut out"),
                        "value": root.screen.cockpit.cutOutText,
                        "accent": false
                    },
                    //: Cockpit header duration stat
                    {
                        "name": "total",
                        "label": qsTr("total"),
                        "value": root.screen.cockpit.totalText,
                        "accent": false
                    }]
                delegate: RowLayout {
                    required property var modelData
                    objectName: "cockpit.stat." + modelData.name
                    spacing: 5
                    Accessible.role: Accessible.StaticText
                    //: A fact of the clip read aloud: its label, then its value
                    Accessible.name: qsTr("%1 %2").arg(modelData.label).arg(modelData.value)
                    Text {
                        text: parent.modelData.label
                        font.pixelSize: Brand.type.caption2
                        color: Brand.color.secondary
                    }
                    Text {
                        objectName: "value"
                        text: parent.modelData.value
                        font.family: "monospace"
                        font.pixelSize: Brand.type.body
                        color: parent.modelData.accent ? Brand.color.accentText : Brand.color.ink
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 10
            }
            Text {
                objectName: "cockpit.stepCounter"
                text: root.screen.cockpit.stepCounterText
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                Accessible.name: root.screen.cockpit.stepCounterAccessibleName
            }
            Loader {
                active: root.copilotToggle !== null
                visible: active
                sourceComponent: root.copilotToggle
            }
        }

        // Phase strip
        RowLayout {
            objectName: "cockpit.phaseStrip"
            Layout.fillWidth: true
            spacing: Brand.spacing.xs
            Accessible.role: Accessible.Grouping
            Repeater {
                model: root.screen.cockpit.phaseStrip
                delegate: ColumnLayout {
                    required property var record
                    objectName: "cockpit.phase." + record.phase
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 5
                    Accessible.role: Accessible.StaticText
                    Accessible.name: record.title
                    Accessible.description: record.accessibleValue
                    Rectangle {
                        objectName: "bar"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 3
                        radius: 2
                        color: parent.record.filled ? Brand.color.accent : Brand.color.border
                    }
                    Text {
                        Layout.fillWidth: true
                        text: parent.record.title
                        font.pixelSize: Brand.type.caption2
                        color: parent.record.current ? Brand.color.accentText : Brand.color.cut
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Loader {
            objectName: "cockpit.sourceStatusBar"
            Layout.fillWidth: true
            active: root.sourceStatusBar !== null && root.visible
            // Takes no room while it has nothing to say; its own visibility follows this Loader's.
            visible: item !== null && (item as Item).implicitHeight > 0
            sourceComponent: root.sourceStatusBar
        }

        Loader {
            objectName: "cockpit.exportFailure"
            Layout.fillWidth: true
            active: root.screen.exportFailure.shown
            visible: active
            // Qt 6.4 makes no bound component through a Loader or a view's header, so this file is not
            // bound; the reads of the ids around its components (here and in the blocks below) are
            // checked by hand.
            // qmllint disable unqualified
            sourceComponent: Component {
                EngineFailureNote {
                    presentation: root.screen.exportFailure
                }
            }
            // qmllint enable unqualified
        }

        StoppedExportNote {
            objectName: "cockpit.stoppedExport"
            Layout.fillWidth: true
            visible: root.screen.stoppedExportNotice.length > 0
            notice: root.screen.stoppedExportNotice
            onExportAgain: root.screen.exportAgain()
        }

        // Plan card
        Rectangle {
            objectName: "cockpit.planCard"
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 32
            radius: 10
            color: Brand.color.surface2
            border.width: 1
            border.color: Brand.color.border

            ColumnLayout {
                id: card
                anchors.fill: parent
                anchors.margins: Brand.spacing.md
                spacing: 9

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Brand.spacing.sm
                    Text {
                        text: qsTr("What should happen?")
                        font.family: Brand.displayFontName
                        font.pixelSize: Brand.type.callout
                        font.bold: true
                        color: Brand.color.ink
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }
                    LinkButton {
                        objectName: "cockpit.adjust"
                        text: qsTr("Adjust \u25B8")
                        hint: qsTr("Opens the detail settings for this run.")
                        onClicked: root.screen.adjustFromCockpit()
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    Repeater {
                        model: root.screen.cockpit.planRows
                        // qmllint disable unqualified
                        delegate: CockpitPlanRow {
                            required property var record
                            objectName: "cockpit.planRow." + record.step
                            Layout.fillWidth: true
                            row: record
                            onClicked: root.screen.togglePlanStep(record.step)
                        }
                        // qmllint enable unqualified
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Brand.color.border
                }

                AbstractButton {
                    id: primary
                    objectName: "cockpit.primary"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 39
                    enabled: root.screen.cockpit.isStartEnabled
                    opacity: enabled ? 1 : 0.5
                    text: root.screen.cockpit.primaryLabel
                    Accessible.name: text
                    Accessible.description: root.screen.cockpit.primaryHint
                    onClicked: root.screen.primary()
                    background: Rectangle {
                        radius: 8
                        color: primary.down ? Qt.darker(Brand.color.accent, 1.15) : Brand.color.accent
                        border.width: primary.visualFocus ? 2 : 0
                        border.color: Brand.color.ink
                    }
                    contentItem: Item {
                        RowLayout {
                            anchors.centerIn: parent
                            spacing: Brand.spacing.sm
                            Text {
                                text: root.screen.cockpit.primaryGlyph
                                font.pixelSize: Brand.type.footnote
                                color: Brand.color.accentForeground
                            }
                            Text {
                                objectName: "label"
                                text: primary.text
                                font.family: Brand.displayFontName
                                font.pixelSize: Brand.type.callout
                                font.bold: true
                                color: Brand.color.accentForeground
                            }
                        }
                    }
                }
            }
        }

        // Foot line
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "cockpit.foot"
                Layout.fillWidth: true
                text: root.screen.cockpit.footText
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
            // A positioner, not layout cells: a layout that was hidden when Re-approve appeared
            // would leave it unplaced, over the foot text.
            Row {
                spacing: 10
                LinkButton {
                    objectName: "cockpit.reapprove"
                    visible: root.screen.cockpit.showsReapprove
                    text: qsTr("Re-approve")
                    hint: qsTr("Goes to the approval bar to approve the current cut again.")
                    onClicked: root.screen.reapprove()
                }
                LinkButton {
                    objectName: "cockpit.allSteps"
                    text: qsTr("All steps")
                    hint: qsTr("Shows every step of the review in one list.")
                    onClicked: root.screen.showAllSteps()
                }
            }
        }
    }

    // The cockpit's default action: Return presses the primary button while it can be pressed.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && root.screen.cockpit.isStartEnabled && root.screen.adjustSheetPhase < 0
        onActivated: root.screen.primary()
    }
}
