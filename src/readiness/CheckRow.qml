import QtQuick
import Lumvarde.Readiness

// One self-test row of the first-run gate: the status symbol, the tool's name and its status.
// The placing view hands in the brand colours; this module sits below the brand's own.
Item {
    id: root

    // A preflight check: name, ok, detail, required.
    required property var check
    property color accentColor: "#2f9e6e"
    property color destructiveColor: "#d64545"
    property color secondaryColor: "#8a8a8a"
    property color inkColor: "#1d1d1f"
    property color symbolForeground: "white"

    readonly property var state_: OnboardingGateTexts.checkRow(check.name, check.ok, check.detail || "", check.required)
    readonly property color tint: state_.mark === CheckMark.Ready ? accentColor : state_.mark === CheckMark.Missing ? destructiveColor : secondaryColor

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    // Interface automation finds the row by the check's own name.
    objectName: check.name
    Accessible.role: Accessible.StaticText
    Accessible.name: state_.accessibilityLabel

    Row {
        id: row
        width: parent.width
        spacing: 8

        Rectangle {
            width: 15
            height: 15
            radius: width / 2
            color: root.tint
            Accessible.ignored: true

            Text {
                anchors.centerIn: parent
                text: root.state_.mark === CheckMark.Ready ? "\u2713" : root.state_.mark === CheckMark.Missing ? "\u2715" : "\u2212"
                font.pixelSize: 11
                font.weight: Font.Bold
                color: root.symbolForeground
            }
        }

        Column {
            width: row.width - 15 - row.spacing
            spacing: 1

            Text {
                objectName: "checkRowName"
                width: parent.width
                text: root.state_.displayName
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: root.inkColor
                elide: Text.ElideRight
            }
            Text {
                objectName: "checkRowStatus"
                width: parent.width
                text: root.state_.statusText
                font.pixelSize: 11
                color: root.secondaryColor
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
