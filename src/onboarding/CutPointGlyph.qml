pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Lumvarde.Ui
import Lumvarde.Onboarding

// The brand's cut-point glyph: a film frame with two rows of perforations and the cut dot. Every
// measure is a share of `glyphHeight`, so it scales as a whole.
Item {
    id: root

    property real glyphHeight: 72
    readonly property var g: HeroRailGeometry.glyph(glyphHeight)

    implicitWidth: g.width
    implicitHeight: glyphHeight
    Accessible.ignored: true

    Rectangle {
        objectName: "glyphFrame"
        anchors.fill: parent
        radius: root.g.cornerRadius
        color: "transparent"
        border.width: root.g.lineWidth
        border.color: Brand.color.ink
    }

    Repeater {
        model: 2
        Column {
            required property int index
            x: index === 0 ? root.g.insetX : root.width - root.g.insetX - root.g.perforation
            y: root.g.insetY
            height: root.glyphHeight - 2 * root.g.insetY
            spacing: (height - 4 * root.g.perforation) / 3
            Repeater {
                model: 4
                Rectangle {
                    width: root.g.perforation
                    height: root.g.perforation
                    radius: root.g.perforationRadius
                    color: Brand.color.ink
                }
            }
        }
    }

    Rectangle {
        objectName: "cutDot"
        anchors.centerIn: parent
        width: root.g.dot
        height: root.g.dot
        radius: width / 2
        color: Brand.color.accent
    }
}
