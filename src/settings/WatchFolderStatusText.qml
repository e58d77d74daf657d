import QtQuick
import QtQuick.Controls
import Lumvarde.Ui
import Lumvarde.Settings

// The watch folder's status line, with the whole path in its tooltip.
Text {
    id: root

    required property WatchFolderModel model

    text: root.model.statusLine
    font.pixelSize: Brand.type.caption
    color: Brand.color.secondary
    wrapMode: Text.Wrap

    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: root.model.statusToolTip
    ToolTip.delay: 500
}
