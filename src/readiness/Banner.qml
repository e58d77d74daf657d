import QtQuick

// The gate's failure banner: a symbol, a headline and an explanation that is never cut, on a
// rounded card with a border in the banner's tint.
Rectangle {
    id: root

    property string systemImage: "exclamationmark.triangle.fill"
    property color tint: "#d64545"
    property string title
    property string detail
    property color inkColor: "#1d1d1f"
    property color secondaryColor: "#8a8a8a"
    property color backgroundColor: "#f5f5f7"

    implicitWidth: 400
    implicitHeight: content.implicitHeight + 32
    radius: 10
    color: backgroundColor
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)

    Row {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 8

        Text {
            id: symbol
            text: root.systemImage.indexOf("xmark") >= 0 ? "\u2715" : root.systemImage.indexOf("checkmark") >= 0 ? "\u2713" : "\u26A0"
            font.pixelSize: 18
            color: root.tint
            Accessible.ignored: true
        }

        Column {
            width: content.width - symbol.width - content.spacing
            spacing: 4

            Text {
                objectName: "bannerTitle"
                width: parent.width
                text: root.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: root.inkColor
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "bannerDetail"
                width: parent.width
                text: root.detail
                font.pixelSize: 12
                color: root.secondaryColor
                wrapMode: Text.Wrap
            }
        }
    }
}
