import QtQuick
import Lumvarde.Ui
import Lumvarde.Onboarding

// The film-strip seam along the rail's trailing edge: a hairline and as many ticks as whole
// 26-point steps fit its height, the column of ticks centred.
Item {
    id: root

    readonly property int ticks: HeroRailGeometry.seamTicks(height)

    implicitWidth: 6
    Accessible.ignored: true

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 1
        height: parent.height
        color: Brand.color.border
    }
    Column {
        anchors.centerIn: parent
        spacing: Brand.spacing.lg
        Repeater {
            model: root.ticks
            Rectangle {
                width: 5
                height: 2
                color: Brand.color.border
            }
        }
    }
}
