pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Autocut

// The jobs panel of a project without a cut: the automatic cut's start, its waiting card or
// progress, how the last run ended, and the proposal's warnings. Everything it shows comes from
// the panel model; its controls call the model's actions.
Rectangle {
    id: root

    required property JobsPanelModel panel

    color: Brand.color.background
    Component.onCompleted: root.panel.shown()

    Timer {
        interval: 1000
        repeat: true
        running: root.visible && root.panel.statusKind === JobsPanelModel.Progress
        onTriggered: root.panel.tick()
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: Brand.spacing.lg

            Item {
                Layout.preferredHeight: 0
            }

            // Header
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                spacing: Brand.spacing.xs
                Text {
                    Layout.fillWidth: true
                    text: root.panel.displayName
                    font.family: Brand.displayFontName
                    font.pixelSize: Brand.type.largeTitle
                    font.weight: Font.Bold
                    color: Brand.color.ink
                    elide: Text.ElideRight
                }
                TextEdit {
                    Layout.fillWidth: true
                    text: root.panel.sourceFileName
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
            }

            // One-time hint on the first cut an import started
            RowLayout {
                objectName: "autoCut.autoStartHint"
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                visible: root.panel.showsAutoStartHint
                // Recorded a turn later: recording it changes what `visible` reads from.
                // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
                onVisibleChanged: if (visible)
                    Qt.callLater(root.panel.autoStartHintShown) // qmllint disable type
                Component.onCompleted: if (visible)
                    Qt.callLater(root.panel.autoStartHintShown) // qmllint disable type
                spacing: Brand.spacing.sm
                SymbolIcon {
                    name: "bolt.badge.automatic"
                    color: Brand.color.accent
                    size: 14
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("New videos are cut automatically. You can turn this off here or in Settings › General.")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                    wrapMode: Text.WordWrap
                }
                Button {
                    text: qsTr("Don't cut new videos automatically")
                    onClicked: root.panel.dontCutNewVideosAutomatically()
                }
            }

            // Auto-cut banner
            Rectangle {
                objectName: "autoCut.banner"
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                visible: root.panel.showsAutoCutBanner
                implicitHeight: bannerRow.implicitHeight + 32
                radius: 10
                color: Brand.color.surface
                border.width: 1
                border.color: Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.4)
                RowLayout {
                    id: bannerRow
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.md
                    spacing: Brand.spacing.sm
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "bolt.fill"
                        size: 18
                        color: Brand.color.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Brand.spacing.hair
                        Text {
                            text: qsTr("Auto-Cut")
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.panel.autoCutSubtitle
                            font.pixelSize: Brand.type.footnote
                            color: Brand.color.secondary
                            wrapMode: Text.WordWrap
                        }
                        CheckBox {
                            objectName: "autoCut.approveBeforeExport"
                            text: qsTr("Approve before export")
                            checked: root.panel.approveBeforeExport
                            onToggled: root.panel.approveBeforeExport = checked
                        }
                    }
                    PrimaryButton {
                        objectName: "autoCut.cutAutomatically"
                        text: qsTr("Cut automatically")
                        Accessible.description: root.panel.cutAutomaticallyHint
                        onClicked: root.panel.cutAutomatically()
                    }
                }
            }

            // Controls
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                spacing: Brand.spacing.md
                RowLayout {
                    objectName: "autoCut.cutLevel"
                    spacing: Brand.spacing.sm
                    enabled: root.panel.cutLevelEnabled
                    Text {
                        text: qsTr("Cut level")
                        font.pixelSize: 13
                        color: Brand.color.ink
                    }
                    Repeater {
                        model: root.panel.cutLevelTitles
                        // A segment, drawn filled while it is the level set; the click sets the
                        // level and the fill follows the setting, never the button's own toggle.
                        delegate: Button {
                            id: level
                            required property string modelData
                            required property int index
                            readonly property bool selected: root.panel.cutLevel === index
                            objectName: "autoCut.cutLevel." + index
                            text: modelData
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: selected
                            onClicked: root.panel.cutLevel = index
                            contentItem: Text {
                                text: level.text
                                font.pixelSize: Brand.type.footnote
                                font.weight: level.selected ? Font.DemiBold : Font.Normal
                                color: level.selected ? Brand.color.accentForeground : Brand.color.ink
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                implicitWidth: 88
                                implicitHeight: 26
                                radius: 6
                                color: level.selected ? Brand.color.accent : Brand.color.background
                                border.width: level.visualFocus ? 2 : 1
                                border.color: level.visualFocus ? Brand.color.ink : level.selected ? Brand.color.accent : Brand.color.border
                                opacity: level.enabled ? 1 : 0.5
                            }
                        }
                    }
                }
                RowLayout {
                    spacing: Brand.spacing.sm
                    Button {
                        objectName: "autoCut.cancel"
                        visible: root.panel.primaryIsCancel
                        text: root.panel.primaryLabel
                        icon.name: root.panel.primarySymbol
                        onClicked: root.panel.cancel()
                    }
                    PrimaryButton {
                        objectName: "autoCut.suggestCut"
                        visible: !root.panel.primaryIsCancel
                        text: root.panel.primaryLabel
                        symbol: root.panel.primarySymbol
                        onClicked: root.panel.suggestCut()
                    }
                }
            }

            // Vision check note or notice
            RowLayout {
                objectName: "autoCut.visionNotice"
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                visible: root.panel.vision.line !== JobsVisionSection.None
                spacing: Brand.spacing.sm
                SymbolIcon {
                    name: root.panel.vision.line === JobsVisionSection.Notice ? "eye.slash" : "eye"
                    size: 14
                    color: Brand.color.secondary
                }
                Text {
                    Layout.fillWidth: true
                    text: root.panel.vision.text
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                    wrapMode: Text.WordWrap
                }
                Button {
                    visible: root.panel.vision.line === JobsVisionSection.Notice
                    text: root.panel.vision.fixLabel
                    onClicked: root.panel.performVisionFix()
                }
            }

            // Status
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                implicitHeight: status.implicitHeight

                ColumnLayout {
                    id: status
                    width: parent.width
                    spacing: Brand.spacing.sm

                    Text {
                        objectName: "autoCut.idleHint"
                        Layout.fillWidth: true
                        visible: root.panel.statusKind === JobsPanelModel.Idle
                        text: root.panel.idleHint
                        font.pixelSize: Brand.type.body
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                    }
                    AutoCutWaitingCard {
                        objectName: "autoCut.waitingCard"
                        Layout.fillWidth: true
                        visible: root.panel.statusKind === JobsPanelModel.Waiting
                        card: root.panel.waitingCard
                        onFixRequested: root.panel.performWaitingFix()
                    }
                    RowLayout {
                        objectName: "autoCut.coordinating"
                        visible: root.panel.statusKind === JobsPanelModel.Coordinating
                        spacing: Brand.spacing.sm
                        Spinner {
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Text {
                            text: qsTr("Auto-cut is running")
                            font.pixelSize: Brand.type.body
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                    }
                    StatusBannerView {
                        objectName: "autoCut.statusBanner"
                        Layout.fillWidth: true
                        visible: root.panel.statusKind === JobsPanelModel.Banner
                        banner: root.panel.banner
                    }
                    Rectangle {
                        objectName: "autoCut.progress"
                        Layout.fillWidth: true
                        visible: root.panel.statusKind === JobsPanelModel.Progress
                        implicitHeight: progressColumn.implicitHeight + 32
                        radius: 10
                        color: Brand.color.surface
                        border.width: 1
                        border.color: Brand.color.border
                        ColumnLayout {
                            id: progressColumn
                            anchors.fill: parent
                            anchors.margins: Brand.spacing.md
                            spacing: Brand.spacing.sm
                            RowLayout {
                                Layout.fillWidth: true
                                Text {
                                    objectName: "autoCut.stageTitle"
                                    Layout.fillWidth: true
                                    text: root.panel.progress.stageTitle
                                    font.pixelSize: Brand.type.callout
                                    font.weight: Font.DemiBold
                                    color: Brand.color.ink
                                }
                                Text {
                                    text: root.panel.progress.percentText
                                    font.pixelSize: Brand.type.footnote
                                    font.family: "monospace"
                                    color: Brand.color.secondary
                                }
                            }
                            ProgressBar {
                                Layout.fillWidth: true
                                from: 0
                                to: 100
                                value: root.panel.progress.overallPct
                            }
                            PipelinePhaseListView {
                                Layout.fillWidth: true
                                rows: root.panel.progress.phaseRows
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: root.panel.progress.speechModelLine
                                font.pixelSize: Brand.type.caption
                                color: Brand.color.secondary
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: root.panel.progress.engineMessageLine
                                font.pixelSize: Brand.type.caption
                                font.family: "monospace"
                                color: Brand.color.secondary
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.WordWrap
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: root.panel.progress.rawLine
                                readOnly: true
                                selectByMouse: true
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.secondary
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                    }
                }
            }

            WarningsSection {
                Layout.fillWidth: true
                Layout.leftMargin: Brand.spacing.lg
                Layout.rightMargin: Brand.spacing.lg
                warnings: root.panel.warningLines
                headline: Warnings.headline(root.panel.warningLines.length)
                explanation: qsTr("The step kept going. The result may be limited.")
                boxed: true
            }

            Item {
                Layout.preferredHeight: 24
            }
        }
    }
}
