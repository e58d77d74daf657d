import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// A failed engine step in three lines: what failed, what to do now, and (when there is one) the
// technical detail, which can be selected and copied. The texts are shown as they come.
RowLayout {
    id: root

    // The failure's card (a failureCard): headline, nextStep and, when hasDetail, detail.
    required property var presentation

    readonly property bool hasDetail: presentation.hasDetail

    spacing: Brand.spacing.sm

    Accessible.role: Accessible.StaticText
    Accessible.name: [presentation.headline, presentation.nextStep].concat(hasDetail ? [presentation.detail] : []).join("\n")

    Text {
        Layout.alignment: Qt.AlignTop
        text: "\u26A0"
        font.pixelSize: Brand.type.footnote
        color: Brand.color.destructive
        Accessible.ignored: true
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.hair

        Text {
            objectName: "headline"
            Layout.fillWidth: true
            text: root.presentation.headline
            font.pixelSize: Brand.type.footnote
            font.weight: Font.DemiBold
            color: Brand.color.destructive
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }
        Text {
            objectName: "nextStep"
            Layout.fillWidth: true
            text: root.presentation.nextStep
            font.pixelSize: Brand.type.caption
            color: Brand.color.ink
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }
        TextEdit {
            objectName: "detail"
            visible: root.hasDetail
            Layout.fillWidth: true
            text: root.hasDetail ? root.presentation.detail : ""
            readOnly: true
            selectByMouse: true
            font.pixelSize: Brand.type.caption2
            font.family: "monospace"
            color: Brand.color.secondary
            wrapMode: TextEdit.Wrap
            Accessible.ignored: true
        }
    }
}
