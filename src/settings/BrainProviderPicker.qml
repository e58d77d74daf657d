pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// The assistant chooser: a framed box naming the chosen provider; a click opens one row per
// provider with its badges and what is still missing. Choosing a row stores it and closes the list.
ColumnLayout {
    id: root

    required property BrainSettingsTabModel model
    property bool expanded: false

    spacing: Brand.spacing.xs

    // Runs in the picker's own context: the chosen row's delegate goes away while it runs.
    function choose(id) {
        expanded = false;
        model.selectProvider(id);
    }
    // The chosen row goes away with the list, so the keyboard focus returns to the header.
    function chooseFromKeyboard(id) {
        header.forceActiveFocus();
        choose(id);
    }

    Rectangle {
        id: header
        objectName: "pickerHeader"
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 16
        radius: 6
        color: Brand.color.background
        border.color: Brand.color.border
        Accessible.role: Accessible.Button
        Accessible.name: root.model.pickerHeaderAccessibilityLabel
        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.margins: Brand.spacing.sm
            Text {
                objectName: "pickerHeaderTitle"
                text: root.model.pickerHeaderTitle
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
                Layout.fillWidth: true
            }
            SymbolIcon {
                name: "chevron.up.chevron.down"
                color: Brand.color.secondary
                Accessible.ignored: true
            }
        }
        activeFocusOnTab: true
        Keys.onSpacePressed: root.expanded = !root.expanded
        Keys.onReturnPressed: root.expanded = !root.expanded
        Keys.onEnterPressed: root.expanded = !root.expanded
        FocusRing {
        }
        TapHandler {
            onTapped: root.expanded = !root.expanded
        }
    }

    Repeater {
        model: root.expanded ? root.model.pickerRows : []
        delegate: Rectangle {
            id: row
            required property var modelData
            objectName: "pickerRow." + modelData.id
            Layout.fillWidth: true
            implicitHeight: rowContent.implicitHeight + 16
            radius: 6
            color: modelData.selected ? Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.08) : Brand.color.surface
            border.color: modelData.selected ? Qt.rgba(Brand.color.accent.r, Brand.color.accent.g, Brand.color.accent.b, 0.5) : Brand.color.border
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.accessibilityLabel
            Accessible.checked: modelData.selected
            RowLayout {
                id: rowContent
                anchors.fill: parent
                anchors.margins: Brand.spacing.sm
                spacing: Brand.spacing.sm
                SymbolIcon {
                    name: row.modelData.selected ? "largecircle.fill.circle" : "circle"
                    color: row.modelData.selected ? Brand.color.accent : Brand.color.secondary
                    Accessible.ignored: true
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: Brand.spacing.tight
                        Text {
                            text: row.modelData.title
                            font.pixelSize: Brand.type.body
                            font.weight: Font.DemiBold
                            color: Brand.color.ink
                        }
                        Repeater {
                            model: (row.modelData.recommended ? [qsTr("Recommended")] : []).concat([row.modelData.privacyBadge, row.modelData.costBadge])
                            delegate: Rectangle {
                                required property string modelData
                                implicitWidth: badgeText.implicitWidth + 10
                                implicitHeight: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: Brand.color.hover
                                Accessible.ignored: true
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    font.pixelSize: Brand.type.caption2
                                    font.weight: Font.Medium
                                    color: Brand.color.secondary
                                }
                            }
                        }
                    }
                    Text {
                        text: row.modelData.subtitle
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: row.modelData.availabilityLine.length > 0
                        spacing: Brand.spacing.xs
                        SymbolIcon {
                            name: "exclamationmark.triangle.fill"
                            color: Brand.color.destructive
                            Accessible.ignored: true
                        }
                        Text {
                            objectName: "availabilityLine"
                            text: row.modelData.availabilityLine
                            font.pixelSize: Brand.type.caption
                            font.weight: Font.Medium
                            color: Brand.color.secondary
                        }
                    }
                }
            }
            activeFocusOnTab: true
            Keys.onSpacePressed: root.chooseFromKeyboard(row.modelData.id)
            Keys.onReturnPressed: root.chooseFromKeyboard(row.modelData.id)
            Keys.onEnterPressed: root.chooseFromKeyboard(row.modelData.id)
            FocusRing {
            }
            TapHandler {
                onTapped: root.choose(row.modelData.id)
            }
        }
    }
}
