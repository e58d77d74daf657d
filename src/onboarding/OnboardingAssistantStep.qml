pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Readiness

// The assistant choice at the end of the "Get ready" list: one card per provider, Claude Code
// recommended, and the Claude model under its card while it is selected. Writes only the
// provider and the Claude model.
ColumnLayout {
    id: root
    objectName: "onboarding.assistantStep"

    required property var settings
    property bool showsIntro: true

    spacing: Brand.spacing.sm

    OnboardingAssistantChoice {
        id: choice
        settings: root.settings
    }

    Text {
        objectName: "assistantIntro"
        Layout.fillWidth: true
        visible: root.showsIntro
        text: qsTr("For the recommended AI cut you need a Claude subscription with Claude Code access, or connect another supported AI service. Without AI you get the local rough cut.")
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        Repeater {
            model: choice.cards
            Rectangle {
                id: card
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight + 16
                radius: 6
                color: modelData.selected ? Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.08) : Brand.color.background
                border.width: 1
                border.color: modelData.selected ? Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.5) : Brand.color.border

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: Brand.spacing.sm
                    spacing: Brand.spacing.xs

                    AbstractButton {
                        objectName: "onboarding.assistant." + card.modelData.id
                        Layout.fillWidth: true
                        implicitHeight: implicitContentHeight
                        checkable: false
                        Accessible.role: Accessible.RadioButton
                        Accessible.checked: card.modelData.selected
                        Accessible.name: card.modelData.title
                        onClicked: choice.choose(card.modelData.id)
                        FocusRing {
                            visible: parent.visualFocus
                        }
                        contentItem: RowLayout {
                            spacing: Brand.spacing.sm
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 1
                                width: 14
                                height: 14
                                radius: 7
                                color: "transparent"
                                border.width: 1.5
                                border.color: card.modelData.selected ? Brand.color.accent : Brand.color.secondary
                                Accessible.ignored: true
                                Rectangle {
                                    anchors.centerIn: parent
                                    visible: card.modelData.selected
                                    width: 6
                                    height: 6
                                    radius: 3
                                    color: Brand.color.accent
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: Brand.spacing.hair
                                RowLayout {
                                    spacing: Brand.spacing.xs
                                    Text {
                                        text: card.modelData.title
                                        font.pixelSize: Brand.type.body
                                        font.weight: Font.DemiBold
                                        color: Brand.color.ink
                                    }
                                    Label {
                                        visible: card.modelData.recommended
                                        leftPadding: 6
                                        rightPadding: 6
                                        topPadding: 2
                                        bottomPadding: 2
                                        text: qsTr("Recommended")
                                        font.pixelSize: Brand.type.caption2
                                        font.weight: Font.Medium
                                        color: Brand.color.accentText
                                        background: Rectangle {
                                            radius: height / 2
                                            color: Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.12)
                                        }
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: card.modelData.subtitle
                                    font.pixelSize: Brand.type.caption
                                    color: Brand.color.secondary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "onboarding.assistant.claudeModel"
                        Layout.leftMargin: 22
                        Layout.fillWidth: true
                        visible: card.modelData.selected && choice.showsModelChoice
                        spacing: Brand.spacing.hair
                        Repeater {
                            model: choice.models
                            RadioButton {
                                required property var modelData
                                // Long labels end in an ellipsis instead of widening the card.
                                Layout.fillWidth: true
                                Layout.maximumWidth: card.width - 38
                                text: modelData.label
                                checked: modelData.selected
                                font.pixelSize: Brand.type.footnote
                                onClicked: choice.chooseModel(modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Planned: Google Antigravity.")
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.Wrap
    }
}
