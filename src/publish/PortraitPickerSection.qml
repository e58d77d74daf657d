pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The reference portrait: the chosen file's name, a free choice of any picture, and the pool of
// canonical portraits as small picture buttons with a way to copy pictures into it.
ColumnLayout {
    id: root

    required property ThumbnailPickViewModel pick

    objectName: "portraitPickerSection"
    spacing: Brand.spacing.xs

    Component.onCompleted: root.pick.portraitSectionShown()

    FileDialog {
        id: portraitDialog
        title: qsTr("Choose reference portrait", "Open-panel prompt")
        acceptLabel: qsTr("Choose", "Open-panel confirm button")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Pictures (*.png *.jpg *.jpeg *.webp *.heic *.heif *.tif *.tiff *.gif *.bmp)")]
        onAccepted: root.pick.chooseReferencePortraitUrl(selectedFile)
    }
    FileDialog {
        id: poolDialog
        title: qsTr("Add portraits to the pool", "Open-panel title")
        acceptLabel: qsTr("Add", "Open-panel confirm button")
        fileMode: FileDialog.OpenFiles
        nameFilters: portraitDialog.nameFilters
        onAccepted: root.pick.addToPortraitPool(selectedFiles)
    }
    function addToPool() {
        if (root.pick.preparePoolFolder())
            poolDialog.open();
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.sm
        SymbolIcon {
            name: "person.crop.square"
            size: 14
            color: root.pick.referencePortrait.length > 0 ? Brand.color.accent : Brand.color.secondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                text: qsTr("Reference portrait")
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            Label {
                objectName: "referencePortraitText"
                Layout.fillWidth: true
                text: root.pick.referencePortraitText
                font.pixelSize: Brand.type.caption2
                font.family: "monospace"
                color: Brand.color.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        Button {
            objectName: "otherPortraitButton"
            text: qsTr("Other portrait…")
            font.pixelSize: Brand.type.caption
            enabled: root.pick.otherPortraitEnabled
            onClicked: portraitDialog.open()
        }
    }

    RowLayout {
        objectName: "poolRow"
        Layout.fillWidth: true
        spacing: Brand.spacing.sm

        InfoPopoverButton {
            objectName: "poolInfoButton"
            visible: root.pick.portraitPool.length === 0
            tooltip: qsTr("What is the portrait pool?", "Info tooltip on the empty portrait pool")
            title: qsTr("The portrait pool", "Info popover title on the empty portrait pool")
            lines: [qsTr("Keep 2–3 canonical portraits (neutral/smiling/focused).", "Portrait-pool explanation")]
        }
        Item {
            visible: root.pick.portraitPool.length === 0
            Layout.fillWidth: true
        }
        Button {
            objectName: "addToPoolButton"
            visible: root.pick.portraitPool.length === 0
            text: qsTr("Add to pool…")
            icon.name: "list-add"
            font.pixelSize: Brand.type.caption
            onClicked: root.addToPool()
        }

        Repeater {
            model: root.pick.portraitPool
            delegate: AbstractButton {
                id: poolButton
                required property string modelData
                readonly property bool selected: modelData === root.pick.referencePortrait
                objectName: "poolPortrait:" + root.pick.fileName(modelData)
                implicitWidth: 44
                implicitHeight: 44
                Accessible.name: qsTr("Pool portrait %1").arg(root.pick.fileName(modelData))
                onClicked: root.pick.chooseReferencePortrait(modelData)
                FocusRing {
                    visible: poolButton.visualFocus
                }
                contentItem: PickPicture {
                    source: root.pick.fileUrl(poolButton.modelData)
                    fillMode: Image.PreserveAspectCrop
                    placeholderWhenBroken: true
                    outline: poolButton.selected ? Brand.color.accent : Brand.color.border
                    outlineWidth: poolButton.selected ? 2.5 : 1
                }
            }
        }
        Button {
            objectName: "addToPoolTile"
            visible: root.pick.portraitPool.length > 0
            implicitWidth: 44
            implicitHeight: 44
            text: "+"
            font.pixelSize: Brand.type.title3
            Accessible.name: qsTr("Add to pool")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Add to pool…")
            onClicked: root.addToPool()
        }
        Item {
            visible: root.pick.portraitPool.length > 0
            Layout.fillWidth: true
        }
    }

    RowLayout {
        objectName: "poolError"
        Layout.fillWidth: true
        visible: root.pick.portraitPoolError.length > 0
        spacing: Brand.spacing.xs
        SymbolIcon {
            name: "exclamationmark.triangle"
            size: 10
            color: Brand.color.destructive
        }
        Label {
            Layout.fillWidth: true
            text: root.pick.portraitPoolError
            font.pixelSize: Brand.type.caption2
            color: Brand.color.destructive
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
