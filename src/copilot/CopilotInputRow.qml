import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Copilot

// The bottom of the panel: the dictation and voice hints, then the growing text field, the
// dictation and voice buttons when they are on, and send.
ColumnLayout {
    id: row

    required property CopilotPanelViewModel panel
    // Pressed send or Return with a sendable text: the owner sends it and answers panel.sent().
    signal submit

    spacing: 0

    Text {
        objectName: "dictationHint"
        visible: text.length > 0
        Layout.fillWidth: true
        leftPadding: Brand.spacing.md
        rightPadding: Brand.spacing.md
        topPadding: Brand.spacing.xs
        bottomPadding: Brand.spacing.xs
        text: row.panel.inputRow.dictationHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    Text {
        objectName: "voiceHint"
        visible: text.length > 0
        Layout.fillWidth: true
        leftPadding: Brand.spacing.md
        rightPadding: Brand.spacing.md
        topPadding: Brand.spacing.xs
        bottomPadding: Brand.spacing.xs
        text: row.panel.inputRow.voiceHint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: inputs.implicitHeight + 2 * Brand.spacing.sm
        color: Brand.color.surface

        // The field is one line high at first and draws no frame: a click anywhere in the row
        // beside the buttons lands in it.
        TapHandler {
            objectName: "inputRowTap"
            enabled: field.enabled
            onTapped: field.forceActiveFocus(Qt.MouseFocusReason)
        }

        RowLayout {
            id: inputs
            x: Brand.spacing.md
            y: Brand.spacing.sm
            width: parent.width - 2 * Brand.spacing.md
            spacing: Brand.spacing.sm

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
                    onTextChanged: if (text !== row.panel.inputText)
                        row.panel.inputText = text
                    enabled: row.panel.fieldEnabled
                    wrapMode: TextArea.Wrap
                    font.pixelSize: Brand.type.body
                    color: Brand.color.ink
                    placeholderTextColor: Brand.color.secondary
                    background: null
                    Accessible.name: placeholderText
                    Keys.onReturnPressed: event => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false;
                            return;
                        }
                        row.submit();
                    }
                    Keys.onEnterPressed: row.submit()
                }
            }
            CopilotIconButton {
                objectName: "dictationButton"
                Layout.alignment: Qt.AlignBottom
                visible: row.panel.inputRow.dictationShown
                enabled: row.panel.inputRow.dictationButtonEnabled
                tip: qsTr("Dictate")
                symbol: row.panel.inputRow.micSymbol
                pulsing: row.panel.inputRow.micPulses
                symbolColor: row.panel.inputRow.micHighlighted ? Brand.color.accent : Brand.color.secondary
                onClicked: row.panel.pressDictation()
            }
            CopilotIconButton {
                objectName: "voiceButton"
                Layout.alignment: Qt.AlignBottom
                visible: row.panel.inputRow.voiceShown
                enabled: row.panel.inputRow.voiceButtonEnabled
                tip: qsTr("Voice mode (OpenAI Realtime)")
                symbol: row.panel.inputRow.voiceSymbol
                pulsing: row.panel.inputRow.voicePulses
                symbolColor: row.panel.inputRow.voiceHighlighted ? Brand.color.accent : Brand.color.secondary
                onClicked: row.panel.pressVoice()
            }
            CopilotIconButton {
                objectName: "sendButton"
                Layout.alignment: Qt.AlignBottom
                enabled: row.panel.canSend
                tip: qsTr("Send")
                symbol: "arrow.up.circle.fill"
                symbolSize: 22
                symbolColor: row.panel.canSend ? Brand.color.accent : Brand.color.border
                onClicked: row.submit()
            }
        }
    }
}
