import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.AssistantTab

// Lets Claude Code hand videos to this app: what connecting adds, the status with the one action
// that fits it, and Disconnect while anything of ours is installed.
ColumnLayout {
    id: section
    objectName: "claudeCodeConnectSection"

    required property ClaudeCodeConnectSection model

    spacing: 6

    Text {
        text: qsTr("Claude Code")
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Brand.color.secondary
        Layout.topMargin: 8
    }
    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true
        Text {
            objectName: "connectAccentLine"
            visible: section.model.claudeIsAssistant
            text: qsTr("You already use Claude as your assistant: connecting takes one click.")
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Brand.color.accent
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Text {
            text: qsTr("Talk to Lumvarde from Claude Code: say “cut my new video” and Claude hands the video to this app. Approving and exporting stay with you, here in the app.")
            font.pixelSize: 11
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        TextEdit {
            objectName: "connectFilesLine"
            text: section.model.filesLine
            readOnly: true
            selectByMouse: true
            font.pixelSize: 11
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        readonly property string kind: section.model.statusKind
        SymbolIcon {
            name: parent.kind === "blocked" ? "exclamationmark.triangle.fill"
                : parent.kind === "connected" ? "checkmark.circle.fill" : "circle"
            color: parent.kind === "blocked" ? Brand.color.destructive
                 : parent.kind === "connected" ? Brand.color.accent : Brand.color.secondary
            Accessible.ignored: true
        }
        Text {
            objectName: "connectStatus"
            text: section.model.statusText
            font.pixelSize: 12
            color: parent.kind === "blocked" ? Brand.color.destructive : Brand.color.ink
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
            visible: parent.kind === "blocked"
            text: qsTr("Check again")
            onClicked: section.model.checkAgain()
        }
        Button {
            objectName: "connectButton"
            visible: parent.kind === "notConnected"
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
        font.pixelSize: 11
        color: Brand.color.destructive
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Text {
        objectName: "connectPathNote"
        visible: section.model.showsPathNote
        text: qsTr("~/.local/bin is not on your shell PATH. Claude Code still finds the command; to type lumvarde yourself, add that folder to your PATH.")
        font.pixelSize: 11
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
