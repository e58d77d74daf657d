pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Pipeline
import Lumvarde.Publish

// The text overlay form for the chosen thumbnail: headline, accent word, badge and side, the
// compose run's progress, and its outcome.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick
    readonly property bool running: pick.overlayForm.status === PickOverlayForm.Status.Running

    objectName: "composeSection"
    spacing: Brand.spacing.sm

    Component.onCompleted: root.pick.composeSectionShown()

    component FieldLabel: Label {
        font.pixelSize: Brand.type.caption
        font.weight: Font.Medium
        color: Brand.color.secondary
    }

    RowLayout {
        spacing: Brand.spacing.xs
        Label {
            text: "Aa"
            font.pixelSize: Brand.type.body
            font.weight: Font.Bold
            color: Brand.color.accent
            Accessible.ignored: true
        }
        Label {
            text: qsTr("Create text overlay")
            font.pixelSize: Brand.type.body
            font.weight: Font.DemiBold
            color: Brand.color.ink
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Adds a labeled text block (headline + accent word + badge) to the selected thumbnail. The result replaces the thumbnail for the upload.")
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        FieldLabel {
            text: qsTr("Headline")
        }
        TextArea {
            objectName: "overlayHeadline"
            Layout.fillWidth: true
            Layout.minimumHeight: 48
            Layout.maximumHeight: 80
            text: root.pick.overlayForm.main
            font.pixelSize: Brand.type.footnote
            wrapMode: TextEdit.Wrap
            enabled: !root.running
            Accessible.name: qsTr("Headline")
            onTextChanged: if (text !== root.pick.overlayForm.main)
                root.pick.overlayForm.main = text
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: Brand.color.border
            }
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Press Return for a line break to get two lines. Enter the accent word for the red highlight below.")
            font.pixelSize: Brand.type.caption2
            color: Brand.color.secondary
            wrapMode: Text.WordWrap
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        FieldLabel {
            text: qsTr("Accent word (red highlight, optional)")
        }
        TextField {
            objectName: "overlayAccent"
            Layout.fillWidth: true
            text: root.pick.overlayForm.accent
            placeholderText: qsTr("e.g. NOW or leave empty")
            font.pixelSize: Brand.type.footnote
            enabled: !root.running
            Accessible.name: qsTr("Accent word (red highlight, optional)")
            onTextChanged: if (text !== root.pick.overlayForm.accent)
                root.pick.overlayForm.accent = text
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        FieldLabel {
            text: qsTr("Badge")
        }
        TextField {
            objectName: "overlayBadge"
            Layout.fillWidth: true
            text: root.pick.overlayForm.badge
            placeholderText: qsTr("e.g. #9")
            font.pixelSize: Brand.type.footnote
            enabled: !root.running
            Accessible.name: qsTr("Badge")
            onTextChanged: if (text !== root.pick.overlayForm.badge)
                root.pick.overlayForm.badge = text
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        FieldLabel {
            text: qsTr("Text side")
        }
        // A segmented picker marked as the visibility picker marks its choice.
        RowLayout {
            objectName: "overlaySide"
            spacing: -1
            enabled: !root.running
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Text side")
            Repeater {
                model: [{
                        "value": "left",
                        "label": qsTr("Left")
                    }, {
                        "value": "right",
                        "label": qsTr("Right")
                    }]
                delegate: Button {
                    id: sideSegment
                    required property var modelData
                    z: visualFocus ? 1 : 0
                    objectName: "side:" + modelData.value
                    text: modelData.label
                    checkable: true
                    checked: root.pick.overlayForm.side === modelData.value
                    font.pixelSize: Brand.type.caption
                    Accessible.role: Accessible.RadioButton
                    contentItem: Text {
                        text: sideSegment.text
                        font: sideSegment.font
                        color: sideSegment.checked ? Brand.color.onSelection : Brand.color.ink
                        opacity: sideSegment.enabled ? 1 : 0.5
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 26
                        implicitWidth: 64
                        color: sideSegment.checked ? Brand.color.selection : (sideSegment.hovered ? Brand.color.hover : Brand.color.surface)
                        border.color: Brand.color.border
                        radius: 4
                        FocusRing {
                            target: sideSegment
                            visible: sideSegment.visualFocus
                        }
                    }
                    onClicked: {
                        root.pick.overlayForm.side = modelData.value;
                        checked = Qt.binding(() => root.pick.overlayForm.side === modelData.value);
                    }
                }
            }
        }
        Label {
            objectName: "sideWarning"
            Layout.fillWidth: true
            visible: text.length > 0 && !root.running
            text: root.pick.overlayForm.sideWarning
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
            wrapMode: Text.WordWrap
        }
    }

    RowLayout {
        objectName: "composeRunning"
        Layout.fillWidth: true
        visible: root.running
        spacing: Brand.spacing.sm
        Spinner {
            implicitWidth: 20
            implicitHeight: 20
        }
        Label {
            text: qsTr("Creating text overlay…")
            font.pixelSize: Brand.type.footnote
            color: Brand.color.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "cancelComposeButton"
            text: qsTr("Cancel")
            font.pixelSize: Brand.type.caption
            onClicked: root.pick.cancelCompose()
        }
    }
    RowLayout {
        objectName: "composeDone"
        Layout.fillWidth: true
        visible: root.pick.overlayForm.status === PickOverlayForm.Status.Done
        spacing: Brand.spacing.xs
        SymbolIcon {
            name: "checkmark"
            size: 11
            color: Brand.color.accent
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Text overlay applied. Thumbnail updated.")
            font.pixelSize: Brand.type.caption
            color: Brand.color.accent
            wrapMode: Text.WordWrap
        }
    }
    // Placed directly: a component made in this bound file cannot be created by a Loader.
    EngineFailureNote {
        objectName: "composeFailure"
        Layout.fillWidth: true
        visible: root.pick.overlayForm.status === PickOverlayForm.Status.Failed
        presentation: root.pick.overlayForm.failure
    }
    RowLayout {
        objectName: "overlayResetNotice"
        Layout.fillWidth: true
        visible: root.pick.overlayForm.resetNotice.length > 0 && !root.running
        spacing: Brand.spacing.xs
        Label {
            Layout.alignment: Qt.AlignTop
            text: "\u21BA"
            font.pixelSize: Brand.type.caption
            color: Brand.color.ink
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: root.pick.overlayForm.resetNotice
            font.pixelSize: Brand.type.caption
            color: Brand.color.ink
            wrapMode: Text.WordWrap
        }
    }
    PrimaryButton {
        objectName: "applyOverlayButton"
        visible: !root.running
        text: qsTr("Apply text overlay")
        enabled: root.pick.overlayForm.applyEnabled
        onClicked: root.pick.applyOverlay()
    }
}
