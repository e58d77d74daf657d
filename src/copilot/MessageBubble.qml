import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// One chat message: the user's on the right in the accent colour, the assistant's on the left on
// the surface, with the answering assistant's name beneath when there is one. The text is shown
// as written and can be selected and copied.
Item {
    id: bubble

    required property bool fromUser
    required property string text
    // Empty: no line beneath.
    property string provider

    // The opposite side always keeps at least this much room.
    readonly property real freeSide: 40

    implicitHeight: stack.implicitHeight
    Layout.fillWidth: true

    Column {
        id: stack
        spacing: Brand.spacing.hair
        width: Math.min(body.implicitWidth, bubble.width - bubble.freeSide)
        anchors.left: bubble.fromUser ? undefined : parent.left
        anchors.right: bubble.fromUser ? parent.right : undefined

        TextEdit {
            id: body
            objectName: "bubbleText"
            width: parent.width
            text: bubble.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: Brand.type.body
            color: bubble.fromUser ? Brand.color.accentForeground : Brand.color.ink
            leftPadding: Brand.spacing.sm
            rightPadding: Brand.spacing.sm
            topPadding: Brand.spacing.xs
            bottomPadding: Brand.spacing.xs
            Accessible.role: Accessible.StaticText
            Accessible.name: bubble.text

            Rectangle {
                z: -1
                anchors.fill: parent
                radius: Brand.radius.md
                color: bubble.fromUser ? Brand.color.accent : Brand.color.surface
                border.width: bubble.fromUser ? 0 : 1
                border.color: Brand.color.border
            }
        }
        Text {
            objectName: "bubbleProvider"
            visible: bubble.provider.length > 0
            text: bubble.provider
            leftPadding: Brand.spacing.sm
            rightPadding: Brand.spacing.sm
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
        }
    }
}
