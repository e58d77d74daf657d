import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Copilot

// A suggestion the Copilot leaves to the user: what it would change, whether the automatic cut
// holds the folder, and Decline or Apply.
CopilotCard {
    id: card

    required property CopilotPanelViewModel panel
    signal decline
    signal apply

    objectName: "proposalCard"

    RowLayout {
        spacing: Brand.spacing.sm
        CopilotSymbol {
            name: "checkmark.circle.badge.questionmark"
            size: 14
            color: Brand.color.accent
        }
        Text {
            text: qsTr("Suggestion")
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
    }
    Text {
        objectName: "proposalSummary"
        Layout.fillWidth: true
        text: card.panel.proposalCard.summary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.footnote
        color: Brand.color.ink
    }
    Row {
        objectName: "proposalBadges"
        visible: card.panel.proposalCard.badges.count > 0
        spacing: Brand.spacing.xs
        Repeater {
            model: card.panel.proposalCard.badges
            CopilotBadge {
                required property string name
                required property int tone
                required text
                objectName: "badge_" + name
                tint: tone === CopilotProposalCardState.Tone.Accent ? Brand.color.accent : tone === CopilotProposalCardState.Tone.Destructive ? Brand.color.destructive : Brand.color.secondary
            }
        }
    }
    Text {
        objectName: "proposalRefusal"
        Layout.fillWidth: true
        visible: card.panel.proposalCard.refusal.length > 0
        text: card.panel.proposalCard.refusal
        wrapMode: Text.Wrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        CopilotButton {
            objectName: "proposalDecline"
            text: qsTr("Decline")
            enabled: !card.panel.executingProposal
            onClicked: card.decline()
        }
        Item {
            Layout.fillWidth: true
        }
        CopilotButton {
            objectName: "proposalApply"
            text: qsTr("Apply")
            prominent: true
            enabled: card.panel.proposalCard.applyEnabled
            onClicked: card.apply()
        }
    }
}
