import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// One pause with its keep-or-cut switch. It never writes: the wanted value goes out through
// toggled(), and the switch moves only when a new row record says so.
ColumnLayout {
    id: root

    // A row of PauseRowText.row().
    required property var pause
    property string source: ""

    signal seek(real seconds)
    signal toggled(bool keep)

    spacing: Brand.spacing.xs

    function colour(token) {
        return Brand.color[token] ?? Brand.color.secondary;
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Brand.spacing.xs
        Layout.bottomMargin: Brand.spacing.xs
        spacing: Brand.spacing.md

        ColumnLayout {
            objectName: "info"
            Layout.fillWidth: true
            spacing: Brand.spacing.hair
            Accessible.role: Accessible.StaticText
            Accessible.name: root.pause.accessibilityLabel

            Text {
                objectName: "timeRange"
                text: root.pause.timeRange
                font.family: "monospace"
                font.pixelSize: Brand.type.body
                color: Brand.color.ink
                Accessible.ignored: true
            }
            RowLayout {
                spacing: Brand.spacing.sm
                Text {
                    text: root.pause.reasonLabel
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "durationText"
                    text: root.pause.durationText
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Rectangle {
                    objectName: "badge"
                    visible: root.pause.badgeTitle !== undefined
                    readonly property color tone: root.colour(root.pause.badgeColour)
                    implicitWidth: badgeText.implicitWidth + 8
                    implicitHeight: badgeText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                    border.width: 1
                    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.3)
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: root.pause.badgeTitle ?? ""
                        font.pixelSize: Brand.type.caption2
                        font.weight: Font.Medium
                        color: parent.tone
                        Accessible.ignored: true
                    }
                }
                Text {
                    visible: root.pause.metrics !== undefined
                    text: root.pause.metrics ?? ""
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
                Text {
                    visible: root.pause.provenance !== undefined
                    text: root.pause.provenance ?? ""
                    font.pixelSize: Brand.type.caption2
                    color: Brand.color.secondary
                    Accessible.ignored: true
                }
            }
            RowLayout {
                visible: root.pause.hasRisk
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                Text {
                    text: "\u26A0\uFE0F"
                    font.pixelSize: Brand.type.caption
                    Accessible.ignored: true
                }
                Text {
                    objectName: "riskText"
                    Layout.fillWidth: true
                    text: root.pause.riskText ?? ""
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.Medium
                    color: Brand.color.destructive
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }
        }
        Item {
            Layout.minimumWidth: 16
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Brand.spacing.tight
            // A switch that cannot be used now looks it, also when a step holds the whole pane.
            opacity: keepSwitch.enabled ? 1 : 0.4
            Text {
                Layout.preferredWidth: 72
                horizontalAlignment: Text.AlignRight
                text: root.pause.keepLabel
                font.pixelSize: Brand.type.footnote
                font.weight: Font.Medium
                color: root.pause.isKept ? Brand.color.ink : Brand.color.secondary
                Accessible.ignored: true
            }
            Switch {
                id: keepSwitch
                objectName: "keepSwitch"
                checked: root.pause.isKept
                enabled: !root.pause.isProtected
                palette.highlight: Brand.color.accent
                Accessible.name: qsTr("Keep or cut")
                Accessible.description: root.pause.keepLabel
                // Report the wish and fall back to the record: the model decides.
                onToggled: {
                    const wanted = checked;
                    checked = Qt.binding(() => root.pause.isKept);
                    root.toggled(wanted);
                }
            }
        }
    }
    PauseFrameStripView {
        objectName: "rowFrames"
        visible: root.pause.showsFrameStrip && root.source.length > 0
        Layout.leftMargin: Brand.spacing.hair
        source: visible ? root.source : ""
        startS: root.pause.startS
        endS: root.pause.endS
        seekable: true
        Accessible.name: qsTr("Thumbnails: jumps to the pause")
        onSeek: seconds => root.seek(seconds)
    }
}
