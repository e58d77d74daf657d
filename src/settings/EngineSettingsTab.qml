pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Settings

// The engine tab of the settings: whether this machine can cut, which engine runtime is in use,
// and what the environment checks found. The checks run when the tab first appears, when the engine
// folder changes and on "Check again".
ScrollView {
    id: root

    required property EngineSettingsModel model

    contentWidth: availableWidth
    clip: true

    // The settings window is made hidden ahead of its first opening: the checks, which start the
    // engine and the media tools, wait until the tab is first seen.
    property bool checksStarted: false
    function startChecksWhenSeen() {
        if (checksStarted || !visible)
            return;
        checksStarted = true;
        root.model.shown();
    }
    onVisibleChanged: startChecksWhenSeen()
    Component.onCompleted: startChecksWhenSeen()
    Component.onDestruction: root.model.hidden()

    component SectionHeader: Label {
        font.pixelSize: Brand.type.caption
        font.weight: Font.DemiBold
        color: Brand.color.secondary
        Accessible.role: Accessible.Heading
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 2 * Brand.spacing.md
        radius: Brand.radius.md
        color: Brand.color.surface
        border.width: 1
        border.color: Brand.color.border
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: Brand.spacing.md
            spacing: Brand.spacing.sm
        }
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: Brand.spacing.sm

        // Setup
        SectionHeader {
            text: qsTr("Setup")
        }
        Card {
            RowLayout {
                spacing: Brand.spacing.sm
                Label {
                    text: "\u2702"
                    font.pixelSize: Brand.type.body
                    color: Brand.color.ink
                    Accessible.ignored: true
                }
                Label {
                    text: qsTr("Required for cutting")
                    font.pixelSize: Brand.type.body
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
            }
            Label {
                objectName: "setupHint"
                Layout.fillWidth: true
                text: root.model.setupHint
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }

        // The engine runtime
        RowLayout {
            Layout.topMargin: Brand.spacing.sm
            spacing: Brand.spacing.xs
            SectionHeader {
                objectName: "repoSectionTitle"
                text: root.model.repoSectionTitle
            }
            InfoPopoverButton {
                tooltip: root.model.repoSectionTooltip
                title: root.model.repoSectionTitle
                lines: root.model.repoPopoverLines
            }
        }
        Card {
            RowLayout {
                visible: root.model.included
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                StatusIcon {
                    objectName: "bundledEngineIcon"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Brand.spacing.hair
                    symbol: "checkmark.circle.fill"
                    size: 12
                    Accessible.ignored: true
                }
                Label {
                    objectName: "bundledEngineLine"
                    Layout.fillWidth: true
                    text: qsTr("Bundled engine detected: no separate repo needed.")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                    wrapMode: Text.WordWrap
                }
            }
            TextInput {
                id: enginePathText
                objectName: "engineFolder"
                visible: root.model.included
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                clip: true
                // Shortened in the middle while it is only looked at; whole while it is selected.
                text: activeFocus ? root.model.engineFolder : folderMetrics.elidedText
                font.pixelSize: Brand.type.footnote
                font.family: "monospace"
                color: Brand.color.secondary
                TextMetrics {
                    id: folderMetrics
                    font: enginePathText.font
                    text: root.model.engineFolder
                    elide: Qt.ElideMiddle
                    elideWidth: Math.max(enginePathText.width, 1)
                }
            }

            RowLayout {
                visible: !root.model.included
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Label {
                    text: qsTr("Repo path")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
                TextField {
                    objectName: "repoPathField"
                    Layout.fillWidth: true
                    text: root.model.repoPath
                    placeholderText: qsTr("Path to the Lumvarde engine repo")
                    font.pixelSize: Brand.type.footnote
                    font.family: "monospace"
                    selectByMouse: true
                    Accessible.name: qsTr("Repo path")
                    // Stored once the user is done with the field, not on every keystroke.
                    onEditingFinished: {
                        if (text !== root.model.repoPath)
                            root.model.repoPath = text;
                    }
                }
                Button {
                    objectName: "chooseRepoButton"
                    text: qsTr("Choose\u2026")
                    onClicked: folderDialog.open()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Label {
                    text: qsTr("uv / Python")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
                Label {
                    objectName: "runtimeDetail"
                    Layout.fillWidth: true
                    text: root.model.runtimeDetail
                    font.pixelSize: Brand.type.footnote
                    font.family: "monospace"
                    color: Brand.color.secondary
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignRight
                }
            }
        }

        // Tool status
        SectionHeader {
            Layout.topMargin: Brand.spacing.sm
            text: qsTr("Tool status")
        }
        Card {
            RowLayout {
                visible: root.model.checks.count === 0
                spacing: Brand.spacing.sm
                Spinner {
                    visible: root.model.isProbing
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Label {
                    objectName: "checksPlaceholder"
                    text: root.model.isProbing ? qsTr("Checking tools\u2026") : qsTr("Not checked yet.")
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.secondary
                }
            }

            Repeater {
                model: root.model.checks
                delegate: RowLayout {
                    id: toolRow
                    required property string name
                    required property string displayName
                    required property string summary
                    required property string iconName
                    objectName: "tool-" + name
                    Layout.fillWidth: true
                    spacing: Brand.spacing.sm
                    StatusIcon {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: Brand.spacing.hair
                        symbol: toolRow.iconName
                        size: 12
                        Accessible.role: Accessible.Graphic
                        Accessible.name: toolRow.summary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Brand.spacing.hair
                        Label {
                            objectName: toolRow.name
                            text: toolRow.displayName
                            font.pixelSize: Brand.type.body
                            font.weight: Font.Medium
                            color: Brand.color.ink
                        }
                        Label {
                            objectName: "summary"
                            text: toolRow.summary
                            font.pixelSize: Brand.type.caption
                            color: Brand.color.secondary
                        }
                    }
                }
            }

            ColumnLayout {
                id: details
                visible: root.model.checks.count > 0
                Layout.fillWidth: true
                spacing: 0
                property bool open: false

                Label {
                    objectName: "technicalDetails"
                    text: (details.open ? "\u25BE " : "\u25B8 ") + qsTr("Technical details")
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.ink
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Technical details")
                    activeFocusOnTab: true
                    Keys.onSpacePressed: details.open = !details.open
                    Keys.onReturnPressed: details.open = !details.open
                    Keys.onEnterPressed: details.open = !details.open
                    FocusRing {
                    }
                    TapHandler {
                        onTapped: details.open = !details.open
                    }
                }
                ColumnLayout {
                    visible: details.open
                    Layout.fillWidth: true
                    Layout.topMargin: Brand.spacing.xs
                    spacing: Brand.spacing.sm
                    Repeater {
                        model: root.model.checks
                        delegate: ColumnLayout {
                            id: detailEntry
                            required property string technicalName
                            required property string detail
                            Layout.fillWidth: true
                            spacing: Brand.spacing.hair
                            Label {
                                text: detailEntry.technicalName
                                font.pixelSize: Brand.type.caption
                                font.weight: Font.Medium
                                color: Brand.color.ink
                            }
                            TextEdit {
                                Layout.fillWidth: true
                                text: detailEntry.detail
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: Brand.type.caption2
                                font.family: "monospace"
                                color: Brand.color.secondary
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "checkAgainButton"
                text: "\u21BB  " + qsTr("Check again")
                enabled: !root.model.isProbing
                Accessible.name: qsTr("Check again")
                onClicked: root.model.checkAgain()
            }
        }
    }

    FolderDialog {
        id: folderDialog
        acceptLabel: root.model.chooseConfirmTitle
        onAccepted: root.model.useChosenFolder(selectedFolder)
    }
}
