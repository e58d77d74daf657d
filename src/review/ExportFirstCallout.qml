import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// "Export first" under the enhance or publish step while the approved cut has no render yet; its
// action opens the export step's adjust sheet. Takes no space otherwise.
GateCallout {
    id: root

    required property ReviewSession session
    // The step it stands under (a CutPhase value).
    property int phase
    property ExportFirstModel model: ExportFirstModel { session: root.session; phase: root.phase }

    visible: root.model.shows
    reason: root.model.reason
    actionLabel: root.model.actionLabel
    actionAccessibilityHint: root.model.actionHint
    hasAction: true
    lineLimit: 2
    onTriggered: root.model.goToExport()
}
