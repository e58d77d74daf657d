import QtQuick
import QtQuick.Controls
import Lumvarde.Ui

// A window in the brand's colours: its background and the palette its controls draw with, so
// buttons, menus and lists match the views in the light and the dark appearance alike.
ApplicationWindow {
    color: Brand.color.background

    palette.window: Brand.color.background
    palette.windowText: Brand.color.ink
    palette.base: Brand.color.surface
    palette.alternateBase: Brand.color.surface2
    palette.text: Brand.color.ink
    palette.placeholderText: Brand.color.secondary
    palette.button: Brand.color.surface2
    palette.buttonText: Brand.color.ink
    palette.brightText: Brand.color.ink
    palette.highlight: Brand.color.accent
    palette.highlightedText: Brand.color.accentForeground
    palette.toolTipBase: Brand.color.surface
    palette.toolTipText: Brand.color.ink
    palette.link: Brand.color.accentText
    palette.light: Qt.lighter(Brand.color.surface2, 1.2)
    palette.midlight: Brand.color.surface2
    palette.mid: Brand.color.border
    palette.dark: Qt.darker(Brand.color.border, 1.3)
    palette.disabled.windowText: Brand.color.secondary
    palette.disabled.text: Brand.color.secondary
    palette.disabled.buttonText: Brand.color.secondary
}
