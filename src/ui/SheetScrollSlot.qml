import QtQuick
import Lumvarde.Ui
import QtQuick.Controls
import QtQuick.Layouts

// The scrolling, padded content column of a sheet.
ScrollView {
    id: root

    default property alias content: column.data

    clip: true
    contentWidth: availableWidth

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: root.availableWidth - 40
        spacing: Brand.spacing.snug
    }
}
