import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// The bar at the top of the review while the project's source video is missing, another file, or
// refused by the engine: what is wrong, and "Relink source…" to pick the right file; after a relink
// that withdrew the cut's approval, why it went. Takes no space otherwise.
Rectangle {
    id: root

    required property ReviewSession session
    property SourceStatusModel model: SourceStatusModel {
        session: root.session
    }

    readonly property bool shown: root.model.barVisible || root.model.approvalNotice.length > 0

    visible: root.shown
    implicitWidth: 520
    implicitHeight: root.shown ? row.implicitHeight + 32 : 0
    radius: 10
    color: Brand.color.surface
    border.width: 1
    border.color: Qt.rgba(Brand.color.destructive.r, Brand.color.destructive.g, Brand.color.destructive.b, 0.4)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.md

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Brand.spacing.hair
            Text {
                objectName: "sourceStatus.title"
                text: root.model.title
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
            Text {
                objectName: "sourceStatus.status"
                Layout.fillWidth: true
                text: root.model.statusText
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "sourceStatus.error"
                Layout.fillWidth: true
                visible: root.model.relinkErrorText.length > 0
                text: root.model.relinkErrorText
                font.pixelSize: Brand.type.caption
                color: Brand.color.destructive
                wrapMode: Text.WordWrap
            }
        }

        Item {
            Layout.minimumWidth: 16
        }

        Spinner {
            objectName: "sourceStatus.healing"
            visible: root.model.isAutoHealing
            implicitWidth: 16
            implicitHeight: 16
        }

        Button {
            id: relinkButton
            leftPadding: Brand.spacing.snug
            rightPadding: Brand.spacing.snug
            objectName: "sourceStatus.relink"
            visible: root.model.needsRelink && !root.model.isAutoHealing
            enabled: !root.model.isRelinking
            text: root.model.relinkButtonTitle
            opacity: enabled ? 1 : 0.45
            Accessible.name: text
            onClicked: panel.open()
            contentItem: Text {
                text: relinkButton.text
                font.pixelSize: Brand.type.body
                color: Brand.color.accentText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 28
                implicitWidth: 72
                radius: 6
                color: relinkButton.down ? Brand.color.border : Brand.color.background
                border.width: 1
                border.color: Brand.color.border
            }
        }
    }

    FileDialog {
        id: panel
        objectName: "sourceStatus.panel"
        fileMode: FileDialog.OpenFile
        //: open-panel confirm button
        acceptLabel: qsTr("Import")
        nameFilters: [qsTr("Movies (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mts *.m2ts *.mxf)")]
        onAccepted: root.model.relinkTo(String(selectedFile))
    }
}
