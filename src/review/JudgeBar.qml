pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// The pause judge's card at the head of the pauses step.
Rectangle {
    id: root

    required property ReviewSession session
    property JudgeBarModel model: JudgeBarModel {
        session: root.session
    }

    // Frames may not go to the chosen assistant; the session's host opens the assistant settings.
    signal assistantSettingsRequested

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Brand.color.border

    Connections {
        target: root.model
        function onAssistantSettingsRequested() {
            root.assistantSettingsRequested();
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm

        BarHeadRow {
            Layout.fillWidth: true
            objectName: "judgeBar.head"
            title: qsTr("Vision suggestions")
            status: root.model.statusText
            tooltip: root.model.tooltip
            buttonTitle: qsTr("Get suggestions")
            running: root.model.running
            buttonEnabled: (root.model.available || root.session === null) && !root.model.held
            onTriggered: root.model.getSuggestions()
        }

        WarningsSection {
            objectName: "judgeBar.warnings"
            Layout.fillWidth: true
            warnings: root.model.warnings
        }
    }
}
