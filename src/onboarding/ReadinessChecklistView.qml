import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Readiness

// The "Get ready" list of the first-run gate: speech model, free space and assistant with their
// state and status line, then the assistant choice. No fix buttons: the gate's primary button
// carries the fixes out.
ColumnLayout {
    id: root

    required property ReadinessModel readiness
    required property var settings

    spacing: Brand.spacing.sm

    ReadinessChecklist {
        id: checklist
        readiness: root.readiness
    }

    Text {
        Layout.fillWidth: true
        //: Heading of the readiness checklist
        text: qsTr("Get ready").toUpperCase()
        font.pixelSize: Brand.type.caption
        font.weight: Font.Medium
        color: Brand.color.secondary
    }

    Repeater {
        model: checklist.rows
        RowLayout {
            id: row
            required property var modelData
            objectName: modelData.identifier
            Layout.fillWidth: true
            spacing: Brand.spacing.sm
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.line.length > 0 ? qsTr("%1: %2").arg(modelData.title).arg(modelData.line) : modelData.title

            Item {
                Layout.preferredWidth: 15
                Layout.preferredHeight: 15
                Layout.alignment: Qt.AlignTop
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: row.modelData.symbol.length > 0
                    name: row.modelData.symbol
                    size: 15
                    lineWidth: 1.5
                    color: row.modelData.symbolAccented ? Brand.color.accent : Brand.color.secondary
                }
                Spinner {
                    anchors.centerIn: parent
                    visible: row.modelData.symbol.length === 0
                    width: 15
                    height: 15
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "checklistTitle"
                    Layout.fillWidth: true
                    text: row.modelData.title
                    font.pixelSize: Brand.type.body
                    font.weight: Font.DemiBold
                    color: Brand.color.ink
                }
                Text {
                    objectName: "checklistLine"
                    Layout.fillWidth: true
                    visible: row.modelData.line.length > 0
                    text: row.modelData.line
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // A browser sign-in or a test runs for minutes at most; the person may end it sooner.
    Button {
        objectName: "cancelAssistantActivity"
        Layout.leftMargin: 23
        visible: root.readiness.assistantActivity.length > 0
        //: Ends the running browser sign-in or connection test of the first-run gate
        text: qsTr("Cancel")
        onClicked: root.readiness.cancelAssistantActivity()
    }

    OnboardingAssistantStep {
        Layout.fillWidth: true
        Layout.leftMargin: 23
        settings: root.settings
        showsIntro: checklist.showsIntro
    }
}
