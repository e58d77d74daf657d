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
    // A StepState: Done, Active or Upcoming.
    required property int stepState
    // What the step stands at, beside the title (the Cut level step's level); empty shows nothing.
    property string summary: ""
    // Built only when the state shows it.
    property Component content
    property bool expanded: false

    readonly property int totalSteps: 8
    readonly property string stateText: stepState === StepState.Done ? qsTr("done") : stepState === StepState.Active ? qsTr("current step") : qsTr("not reached yet")

    spacing: Brand.spacing.sm

    function toggle() {
        if (stepState === StepState.Done)
            expanded = !expanded;
    }

    RowLayout {
        id: header
        objectName: "stepHeader"
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        opacity: root.stepState === StepState.Upcoming ? 0.45 : 1.0
        // A done step folds open and shut from the keyboard as by a tap.
        activeFocusOnTab: root.stepState === StepState.Done
        Keys.onSpacePressed: root.toggle()
        Keys.onReturnPressed: root.toggle()
        Keys.onEnterPressed: root.toggle()

        Accessible.role: root.stepState === StepState.Done ? Accessible.Button : Accessible.StaticText
        Accessible.name: root.summary.length > 0 ? qsTr("Step %1 of %2: %3, %4 (%5)").arg(root.number).arg(root.totalSteps).arg(root.title).arg(root.summary).arg(root.stateText) : qsTr("Step %1 of %2: %3 (%4)").arg(root.number).arg(root.totalSteps).arg(root.title).arg(root.stateText)

        Rectangle {
            width: 24
            height: 24
            radius: 12
            color: root.stepState === StepState.Upcoming ? Brand.color.border : Brand.color.accent
            Accessible.ignored: true

            Text {
                anchors.centerIn: parent
                text: root.stepState === StepState.Done ? "\u2713" : root.number
                font.pixelSize: root.stepState === StepState.Done ? Brand.type.caption : Brand.type.footnote
                font.weight: root.stepState === StepState.Done ? Font.Bold : Font.DemiBold
                color: root.stepState === StepState.Upcoming ? Brand.color.secondary : Brand.color.accentForeground
            }
        }

        Text {
            Layout.fillWidth: root.summary.length === 0
            text: root.title
            font.pixelSize: Brand.type.headline
            font.weight: Font.DemiBold
            color: Brand.color.ink
            elide: Text.ElideRight
            Accessible.ignored: true
            FocusRing {
                target: header
            }
        }

        Text {
            objectName: "stepSummary"
            visible: root.summary.length > 0
            Layout.fillWidth: true
            text: root.summary
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        Text {
            visible: root.stepState === StepState.Done
            text: root.expanded ? "\u25BE" : "\u25B8"
            color: Brand.color.accent
            font.pixelSize: Brand.type.footnote
            Accessible.ignored: true
        }

        TapHandler {
            enabled: root.stepState === StepState.Done
            onTapped: root.toggle()
        }
    }

    Loader {
        Layout.fillWidth: true
        Layout.topMargin: root.stepState === StepState.Done ? Brand.spacing.xs : 0
        active: root.content !== null && (root.stepState === StepState.Active || (root.stepState === StepState.Done && root.expanded))
        visible: active
        sourceComponent: root.content
    }
}
