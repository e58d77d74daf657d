import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// The one look of the Copilot's cards: an 8-point inset on the surface colour, corners of radius
// 10 and an accent outline. Children stack top to bottom, 8 points apart.
Rectangle {
    id: card

    default property alias content: column.data
    // 1.5 points at 40 % for the gate, proposal and publish cards; the confirmation card draws 1
    // point at full strength.
    property bool strongOutline: false

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * Brand.spacing.sm
    radius: Brand.radius.md
    color: Brand.color.surface
    border.width: strongOutline ? 1 : 1.5
    border.color: strongOutline ? Brand.color.accent : Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.4)

    ColumnLayout {
        id: column
        x: Brand.spacing.sm
        y: Brand.spacing.sm
        width: card.width - 2 * Brand.spacing.sm
        spacing: Brand.spacing.sm
    }
}
