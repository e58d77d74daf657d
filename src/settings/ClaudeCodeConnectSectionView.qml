import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Settings

// Lets Claude Code hand videos to this app: what connecting adds, the status with the one action
// that fits it, and Disconnect while anything of ours is installed.
ColumnLayout {
    id: section
    objectName: "claudeCodeConnectSection"

    required property ClaudeCodeConnectSection model

    spacing: Brand.spacing.tight

    Text {
        text: qsTr("Claude Code")
        font.pixelSize: Brand.type.caption
        font.weight: Font.DemiBold
        color: Brand.color.secondary
        Layout.topMargin: Brand.spacing.sm
    }
    ColumnLayout {
        spacing: Brand.spacing.xs
        Layout.fillWidth: true
        Text {
            objectName: "connectAccentLine"
            visible: section.model.claudeIsAssistant
            text: qsTr("You already use Claude as your assistant: connecting takes one click.")
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            color: Brand.color.accent
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Text {
            text: qsTr("Talk to Lumvarde from Claude Code: say “cut my new video” and Claude hands the video to this app. Approving and exporting stay with you, here in the app.")
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        TextEdit {
            objectName: "connectFilesLine"
            text: section.model.filesLine
            readOnly: true
            selectByMouse: true
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    RowLayout {
        spacing: Brand.spacing.sm
        Layout.fillWidth: true
        readonly property int kind: section.model.statusKind
        SymbolIcon {
            name: parent.kind === ClaudeCodeStatusKind.Blocked ? "exclamationmark.triangle.fill" : parent.kind === ClaudeCodeStatusKind.Connected ? "checkmark.circle.fill" : "circle"
            color: parent.kind === ClaudeCodeStatusKind.Blocked ? Brand.color.destructive : parent.kind === ClaudeCodeStatusKind.Connected ? Brand.color.accent : Brand.color.secondary
            Accessible.ignored: true
        }
        Text {
            objectName: "connectStatus"
            text: section.model.statusText
            font.pixelSize: Brand.type.footnote
            color: parent.kind === ClaudeCodeStatusKind.Blocked ? Brand.color.destructive : Brand.color.ink
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "connectDisconnect"
            visible: section.model.hasOwnFiles
            text: qsTr("Disconnect")
            onClicked: section.model.disconnectClaudeCode()
        }
        Button {
            objectName: "connectCheckAgain"
            visible: parent.kind === ClaudeCodeStatusKind.Blocked
            text: qsTr("Check again")
            onClicked: section.model.checkAgain()
        }
        Button {
            objectName: "connectButton"
            visible: parent.kind === ClaudeCodeStatusKind.NotConnected
            highlighted: true
            text: qsTr("Connect Claude Code")
            onClicked: section.model.connectClaudeCode()
        }
    }
    TextEdit {
        objectName: "connectError"
        visible: section.model.errorText.length > 0
        text: section.model.errorText
        readOnly: true
        selectByMouse: true
        font.pixelSize: Brand.type.caption
        color: Brand.color.destructive
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Text {
        objectName: "connectPathNote"
        visible: section.model.showsPathNote
        text: qsTr("~/.local/bin is not on your shell PATH. Claude Code still finds the command; to type lumvarde yourself, add that folder to your PATH.")
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
