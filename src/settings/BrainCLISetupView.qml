import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// The three assistant tools: whether each is present, the command that installs it, and Install
// and Verify while it is missing, with the outcome of the last action under the row.
ColumnLayout {
    id: root

    required property BrainSettingsTabModel model

    spacing: Brand.spacing.md

    ColumnLayout {
        spacing: Brand.spacing.hair
        Layout.fillWidth: true
        Text {
            text: qsTr("COMMAND-LINE ASSISTANTS (OPTIONAL)")
            font.pixelSize: Brand.type.caption
            font.weight: Font.DemiBold
            font.letterSpacing: 1.4
            color: Brand.color.accentText
        }
        Text {
            text: qsTr("For the optional AI assistant. The mechanical cut runs without it. Install these only if you want to use an assistant.")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Text {
            text: qsTr("“Local” is only ready once a local model server is running. That is independent of the ready-to-use cut engine.")
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    Repeater {
        model: root.model.toolRows
        delegate: Rectangle {
            id: row
            required property BrainCLIRowModel modelData
            objectName: "toolRow." + modelData.tool
            Layout.fillWidth: true
            implicitHeight: rowColumn.implicitHeight + 32
            radius: 6
            color: Brand.color.background
            border.color: Brand.color.border

            ColumnLayout {
                id: rowColumn
                anchors.fill: parent
                anchors.margins: Brand.spacing.md
                spacing: Brand.spacing.sm

                RowLayout {
                    spacing: Brand.spacing.sm
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.modelData.accessibilityLabel
                    SymbolIcon {
                        name: row.modelData.isInstalled ? "checkmark.circle.fill" : "circle.dashed"
                        color: row.modelData.isInstalled ? Brand.color.accent : Brand.color.secondary
                        size: 15
                        Accessible.ignored: true
                    }
                    Text {
                        text: row.modelData.displayName
                        font.pixelSize: Brand.type.body
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        objectName: "toolStatus"
                        text: row.modelData.statusText
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.Medium
                        color: Brand.color.secondary
                        maximumLineCount: 2
                    }
                    Text {
                        visible: row.modelData.checkDetail.length > 0
                        text: row.modelData.checkDetail
                        font.pixelSize: Brand.type.caption2
                        font.family: "monospace"
                        color: Brand.color.secondary
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }

                RowLayout {
                    visible: !row.modelData.isInstalled
                    spacing: Brand.spacing.tight
                    Layout.fillWidth: true
                    SymbolIcon {
                        name: "terminal"
                        size: 12
                        color: Brand.color.secondary
                        Accessible.ignored: true
                    }
                    TextEdit {
                        objectName: "installCommand"
                        text: row.modelData.installCommand
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: Brand.type.caption
                        font.family: "monospace"
                        color: Brand.color.ink
                        Layout.fillWidth: true
                    }
                }

                RowLayout {
                    visible: !row.modelData.isInstalled
                    spacing: Brand.spacing.sm
                    Button {
                        objectName: "installButton"
                        highlighted: true
                        enabled: row.modelData.phase === BrainCLIRowModel.Idle
                        text: row.modelData.phase === BrainCLIRowModel.Installing ? "" : qsTr("Install")
                        Spinner {
                            anchors.centerIn: parent
                            height: parent.height * 0.6
                            width: height
                            running: row.modelData.phase === BrainCLIRowModel.Installing
                        }
                        onClicked: row.modelData.runInstall()
                    }
                    Button {
                        objectName: "verifyButton"
                        enabled: row.modelData.phase === BrainCLIRowModel.Idle
                        text: row.modelData.phase === BrainCLIRowModel.Verifying ? "" : qsTr("Verify")
                        Spinner {
                            anchors.centerIn: parent
                            height: parent.height * 0.6
                            width: height
                            running: row.modelData.phase === BrainCLIRowModel.Verifying
                        }
                        onClicked: row.modelData.runVerify()
                    }
                }

                RowLayout {
                    visible: row.modelData.showsResult
                    spacing: Brand.spacing.tight
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.modelData.resultDetail
                    SymbolIcon {
                        name: row.modelData.resultOK ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                        color: row.modelData.resultOK ? Brand.color.accent : Brand.color.destructive
                        size: 13
                        Accessible.ignored: true
                    }
                    TextEdit {
                        objectName: "resultLine"
                        text: row.modelData.resultDetail
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: Brand.type.caption
                        font.family: "monospace"
                        color: Brand.color.secondary
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
