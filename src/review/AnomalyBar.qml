pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// The anomaly judge's card in the anomalies step, once the cut carries an anomaly analysis: re-run
// the judge, optionally after leaving a hint for the assistant in the project notes.
Rectangle {
    id: root

    required property ReviewSession session
    property SourceStatusModel sourceStatus
    property AnomalyBarModel model: AnomalyBarModel {
        session: root.session
        sourceStatus: root.sourceStatus
    }

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Brand.color.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm

        BarHeadRow {
            Layout.fillWidth: true
            objectName: "anomalyBar.head"
            title: qsTr("Noise suggestions")
            status: root.model.statusText
            tooltip: root.model.tooltip
            buttonTitle: qsTr("Check anomalies")
            running: root.model.running
            buttonEnabled: !root.model.held
            onTriggered: root.model.check()
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            TextField {
                objectName: "anomalyBar.hint"
                Layout.fillWidth: true
                font.pixelSize: Brand.type.footnote
                placeholderText: qsTr("Hint for the AI (e.g. the second speaker is my co-host: keep)")
                text: root.model.hint
                enabled: root.model.hintEnabled
                onTextEdited: root.model.hint = text
            }
            Button {
                id: send
                leftPadding: Brand.spacing.snug
                rightPadding: Brand.spacing.snug
                objectName: "anomalyBar.send"
                text: qsTr("Send & check")
                enabled: root.model.sendEnabled
                opacity: enabled ? 1 : 0.45
                Accessible.name: text
                onClicked: root.model.sendAndCheck()
                contentItem: Text {
                    text: send.text
                    font.pixelSize: Brand.type.body
                    color: Brand.color.accentText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 28
                    implicitWidth: 72
                    radius: 6
                    color: send.down ? Brand.color.border : Brand.color.background
                    border.width: 1
                    border.color: Brand.color.border
                }
            }
        }

        WarningsSection {
            objectName: "anomalyBar.warnings"
            Layout.fillWidth: true
            warnings: root.model.warnings
        }
    }
}
