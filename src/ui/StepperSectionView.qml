import QtQuick
import Lumvarde.Ui
import QtQuick.Controls
import QtQuick.Layouts

// One numbered step of the review stepper: badge, title, and the step's content open (active),
// folded away (done) or not built at all (upcoming).
ColumnLayout {
    id: root

    required property int number
    required property string title
    // "done", "active" or "upcoming"
    required property string stepState
    // Built only when the state shows it.
    property Component content
    property bool expanded: false

    readonly property int totalSteps: 8
    readonly property string stateText: stepState === "done" ? qsTr("done")
                                        : stepState === "active" ? qsTr("current step")
                                        : qsTr("not reached yet")

    spacing: 8

    RowLayout {
        id: header
        Layout.fillWidth: true
        spacing: 8
        opacity: root.stepState === "upcoming" ? 0.45 : 1.0

        Accessible.role: root.stepState === "done" ? Accessible.Button : Accessible.StaticText
        Accessible.name: qsTr("Step %1 of %2: %3 (%4)").arg(root.number).arg(root.totalSteps)
                                                         .arg(root.title).arg(root.stateText)

        Rectangle {
            width: 24
            height: 24
            radius: 12
            color: root.stepState === "upcoming" ? Brand.color.border : Brand.color.accent
            Accessible.ignored: true

            Text {
                anchors.centerIn: parent
                text: root.stepState === "done" ? "\u2713" : root.number
                font.pixelSize: root.stepState === "done" ? 11 : 12
                font.weight: root.stepState === "done" ? Font.Bold : Font.DemiBold
                color: root.stepState === "upcoming" ? Brand.color.secondary : Brand.color.accentForeground
            }
        }

        Text {
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Brand.color.ink
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        Text {
            visible: root.stepState === "done"
            text: root.expanded ? "\u25BE" : "\u25B8"
            color: Brand.color.accent
            font.pixelSize: 12
            Accessible.ignored: true
        }

        TapHandler {
            enabled: root.stepState === "done"
            onTapped: root.expanded = !root.expanded
        }
    }

    Loader {
        Layout.fillWidth: true
        Layout.topMargin: root.stepState === "done" ? 4 : 0
        active: root.content !== null
                && (root.stepState === "active" || (root.stepState === "done" && root.expanded))
        visible: active
        sourceComponent: root.content
    }
}
