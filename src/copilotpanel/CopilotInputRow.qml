import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.CopilotPanel

// The bottom of the panel: the dictation and voice hints, then the growing text field, the
// dictation and voice buttons when they are on, and send.
ColumnLayout {
    id: row

    required property CopilotPanelViewModel panel
    // Pressed send or Return with a sendable text: the owner sends it and answers panel.sent().
    signal submit()

    spacing: 0

    Text {
        objectName: "dictationHint"
        visible: text.length > 0
        Layout.fillWidth: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 4
        bottomPadding: 4
        text: row.panel.dictationHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Brand.color.secondary
    }
    Text {
        objectName: "voiceHint"
        visible: text.length > 0
        Layout.fillWidth: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 4
        bottomPadding: 4
        text: row.panel.voiceHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Brand.color.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: inputs.implicitHeight + 16
        color: Brand.color.surface

        RowLayout {
            id: inputs
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 8

            ScrollView {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                // One to five lines, then it scrolls.
                Layout.preferredHeight: Math.min(field.implicitHeight, 5 * 17 + 8)
                TextArea {
                    id: field
                    objectName: "copilotInput"
                    placeholderText: qsTr("Message the Copilot…")
                    text: row.panel.inputText
                    onTextChanged: if (text !== row.panel.inputText) row.panel.inputText = text
                    enabled: row.panel.fieldEnabled
                    wrapMode: TextArea.Wrap
                    font.pixelSize: 13
                    color: Brand.color.ink
                    placeholderTextColor: Brand.color.secondary
                    background: null
                    Accessible.name: placeholderText
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        row.submit()
                    }
                    Keys.onEnterPressed: row.submit()
                }
            }
            ToolButton {
                objectName: "dictationButton"
                Layout.alignment: Qt.AlignBottom
                visible: row.panel.dictationShown
                enabled: row.panel.dictationButtonEnabled
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Dictate")
                Accessible.name: qsTr("Dictate")
                background: null
                contentItem: CopilotSymbol {
                    name: row.panel.micSymbol
                    size: 18
                    pulsing: row.panel.micPulses
                    color: row.panel.micHighlighted ? Brand.color.accent : Brand.color.secondary
                }
                onClicked: row.panel.pressDictation()
            }
            ToolButton {
                objectName: "voiceButton"
                Layout.alignment: Qt.AlignBottom
                visible: row.panel.voiceShown
                enabled: row.panel.voiceButtonEnabled
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Voice mode (OpenAI Realtime)")
                Accessible.name: qsTr("Voice mode (OpenAI Realtime)")
                background: null
                contentItem: CopilotSymbol {
                    name: row.panel.voiceSymbol
                    size: 18
                    pulsing: row.panel.voicePulses
                    color: row.panel.voiceHighlighted ? Brand.color.accent : Brand.color.secondary
                }
                onClicked: row.panel.pressVoice()
            }
            ToolButton {
                objectName: "sendButton"
                Layout.alignment: Qt.AlignBottom
                enabled: row.panel.canSend
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Send")
                Accessible.name: qsTr("Send")
                background: null
                contentItem: CopilotSymbol {
                    name: "arrow.up.circle.fill"
                    size: 22
                    color: row.panel.canSend ? Brand.color.accent : Brand.color.border
                }
                onClicked: row.submit()
            }
        }
    }
}
