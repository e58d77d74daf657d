import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The characters a copy field holds against YouTube's limit for it. Only warns.
RowLayout {
    id: root

    required property int current
    required property int limit
    readonly property bool over: PublishFormat.isOverLimit(current, limit)

    spacing: Brand.spacing.xs
    Accessible.role: Accessible.StaticText
    Accessible.name: PublishFormat.counterLabel(current, limit)

    Item {
        Layout.fillWidth: true
    }
    SymbolIcon {
        objectName: "counterSymbol"
        visible: root.over
        name: "exclamationmark.triangle.fill"
        size: 9
        lineWidth: 1
        color: Brand.color.destructive
    }
    Text {
        objectName: "counterText"
        text: PublishFormat.counterText(root.current, root.limit)
        font.pixelSize: Brand.type.caption2
        font.family: "monospace"
        color: root.over ? Brand.color.destructive : Brand.color.secondary
        Accessible.ignored: true
    }
}
