import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// The anomalies step while the cut carries no anomaly analysis yet: its scan makes the first one.
// It needs the source file; the source bar above says what to do when it is missing.
Rectangle {
    id: root

    required property ReviewSession session
    property SourceStatusModel sourceStatus
    property AnomalyBarModel model: AnomalyBarModel {
        session: root.session
        sourceStatus: root.sourceStatus
    }

    implicitWidth: 520
    implicitHeight: head.implicitHeight + 32
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Brand.color.border

    BarHeadRow {
        id: head
        objectName: "scanBar.head"
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        title: qsTr("Scan for noise")
        status: root.model.scanStatusText
        tooltip: root.model.scanTooltip
        buttonTitle: qsTr("Scan anomalies")
        running: root.model.running
        buttonEnabled: root.model.scanEnabled
        onTriggered: root.model.check()
    }
}
