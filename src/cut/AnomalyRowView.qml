import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// One audio anomaly with its keep-or-cut switch. It never writes: the wanted value goes out
// through toggled(), and the switch moves only when a new row record says so.
ColumnLayout {
    id: root

    // A row of AnomalyRowText::row().
    required property var anomaly

    signal seek(real seconds)
    signal toggled(bool keep)

    spacing: Brand.spacing.xs

    function colour(token) {
        return Brand.color[token] ?? Brand.color.secondary;
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Brand.spacing.xs
        spacing: Brand.spacing.md

        ColumnLayout {
            // Takes what the switch leaves; the metadata wraps rather than pushing it away.
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            spacing: Brand.spacing.hair

            AbstractButton {
                id: jump
                objectName: "jumpButton"
                implicitWidth: contentItem.implicitWidth
                implicitHeight: contentItem.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: root.anomaly.jumpName
                ToolTip.visible: hovered
                ToolTip.text: root.anomaly.jumpHelp
                onClicked: root.seek(root.anomaly.startS)
                contentItem: Text {
                    objectName: "timeRange"
                    text: root.anomaly.timeRange
                    font.family: "monospace"
                    font.pixelSize: Brand.type.body
                    color: Brand.color.ink
                }
                background: Rectangle {
                    color: "transparent"
                    border.width: jump.activeFocus ? 1 : 0
                    border.color: Brand.color.accent
                }
            }

            Flow {
                objectName: "metadata"
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Accessible.role: Accessible.StaticText
                Accessible.name: root.anomaly.accessibilityLabel

                Rectangle {
                    objectName: "badge"
                    visible: root.anomaly.badgeTitle !== undefined
                    readonly property color tone: root.colour(root.anomaly.badgeColour)
                    implicitWidth: badgeText.implicitWidth + 8
                    implicitHeight: badgeText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                    border.width: 1
                    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.3)
                    Text {
                        id: badgeText
                        objectName: "badgeTitle"
                        anchors.centerIn: parent
                        text: root.anomaly.badgeTitle ?? ""
                        font.pixelSize: Brand.type.caption2
                        font.weight: Font.Medium
                        color: parent.tone
                        Accessible.ignored: true
                    }
                }
                Text {
                    objectName: "durationText"
                    text: root.anomaly.durationText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "confidenceText"
                    visible: root.anomaly.confidence !== undefined
                    text: root.anomaly.confidence ?? ""
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "sourceText"
                    visible: root.anomaly.source !== undefined
                    text: root.anomaly.source ?? ""
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "overSpeech"
                    visible: root.anomaly.overlapsSpeech
                    text: qsTr("· over speech")
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.accentText
                    Accessible.ignored: true
                }
                Text {
                    objectName: "provenance"
                    visible: root.anomaly.provenance !== undefined
                    text: root.anomaly.provenance ?? ""
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
            }
        }
        Item {
            Layout.minimumWidth: 16
        }
        RowLayout {
            spacing: Brand.spacing.tight
            // A switch that cannot be used now looks it, also when a step holds the whole pane.
            opacity: keepSwitch.enabled ? 1 : 0.4
            Text {
                objectName: "keepLabel"
                Layout.preferredWidth: 72
                horizontalAlignment: Text.AlignRight
                text: root.anomaly.keepLabel
                font.pixelSize: Brand.type.footnote
                font.weight: Font.Medium
                color: root.anomaly.isKept ? Brand.color.ink : Brand.color.secondary
                Accessible.ignored: true
            }
            Switch {
                id: keepSwitch
                objectName: "keepSwitch"
                checked: root.anomaly.isKept
                enabled: !root.anomaly.isProtected
                palette.highlight: Brand.color.accent
                Accessible.name: qsTr("Keep or cut")
                Accessible.description: root.anomaly.keepValue
                // Report the wish and fall back to the record: the model decides.
                onToggled: {
                    const wanted = checked;
                    checked = Qt.binding(() => root.anomaly.isKept);
                    root.toggled(wanted);
                }
            }
        }
    }

    RowLayout {
        objectName: "confirmFlag"
        visible: root.anomaly.isSecondSpeaker
        Layout.leftMargin: Brand.spacing.hair
        Layout.bottomMargin: Brand.spacing.xs
        spacing: Brand.spacing.xs
        SymbolIcon {
            name: "person.2.wave.2"
            size: 10
            lineWidth: 1.5
            color: Brand.color.accentText
        }
        Text {
            text: qsTr("confirm: a second speaker is kept by default")
            font.pixelSize: Brand.type.caption2
            color: Brand.color.accentText
        }
    }
}
