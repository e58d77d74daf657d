pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The upload form of one project's PublishModel: the account, the copy from youtube.md with its
// limits, the visibility and publish time, the thumbnail and subtitles, the upload's outcome and
// the footer with the gates and the publish button.
ColumnLayout {
    id: root

    // The project's PublishModel.
    required property PublishModel model
    // The application's settings: the connected channels.
    property var settings: null
    // Whether the cut on disk carries an approval.
    property bool isApproved: false
    // Whether somebody handles jumpToApprove.
    property bool hasJumpToApprove: false
    readonly property PublishViewModel form: viewModel

    signal jumpToApprove

    spacing: Brand.spacing.md

    PublishViewModel {
        id: viewModel
        model: root.model
        settings: root.settings
        isApproved: root.isApproved
        hasJumpToApprove: root.hasJumpToApprove
    }
    Component.onCompleted: viewModel.appear()

    component BlockLabel: Text {
        font.pixelSize: Brand.type.caption
        font.weight: Font.Medium
        color: Brand.color.secondary
    }
    // YouTube refuses angle brackets in the copy; said under the field, like an exceeded limit.
    component BracketWarning: Text {
        Layout.fillWidth: true
        text: qsTr("YouTube does not accept < or > here. Remove them before uploading.")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption2
        color: Brand.color.destructive
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Brand.color.border
    }

    // 1. Header.
    RowLayout {
        Layout.fillWidth: true
        spacing: Brand.spacing.xs
        Text {
            text: qsTr("Upload").toUpperCase()
            font.pixelSize: Brand.type.caption
            font.weight: Font.DemiBold
            color: Brand.color.secondary
        }
        InfoPopoverButton {
            tooltip: qsTr("How the YouTube upload works")
            title: qsTr("What the upload does")
            lines: [qsTr("Uploads the approved cut straight to YouTube. Fields are prefilled from %1. You can still adjust them.").arg(EditFileNames.youtubeMd)]
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        SymbolIcon {
            name: viewModel.account.connected ? "checkmark.circle.fill" : "exclamationmark.circle"
            size: 12
            lineWidth: 1.5
            color: viewModel.account.connected ? Brand.color.accent : Brand.color.destructive
        }
        Text {
            objectName: "accountStatus"
            text: viewModel.account.status
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: Brand.type.caption
            color: viewModel.account.connected ? Brand.color.secondary : Brand.color.destructive
        }
    }
    Divider {
    }

    // 3. Copy warnings.
    WarningsSection {
        objectName: "copyWarnings"
        Layout.fillWidth: true
        warnings: viewModel.warnings
        boxed: true
    }

    // 4. A newer youtube.md than the user's edits.
    Rectangle {
        objectName: "pendingCopy"
        Layout.fillWidth: true
        visible: viewModel.pendingCopyShown
        implicitHeight: pending.implicitHeight + 16
        color: Brand.color.surface
        radius: 6
        border.width: 1
        border.color: Brand.color.border
        ColumnLayout {
            id: pending
            anchors.fill: parent
            anchors.margins: Brand.spacing.sm
            spacing: Brand.spacing.sm
            Text {
                Layout.fillWidth: true
                text: qsTr("%1 is newer than your changes: apply?").arg(EditFileNames.youtubeMd)
                wrapMode: Text.WordWrap
                font.weight: Font.Medium
                font.pixelSize: Brand.type.footnote
                color: Brand.color.ink
            }
            Text {
                objectName: "pendingCopyTitle"
                Layout.fillWidth: true
                text: viewModel.pendingCopyTitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            Text {
                objectName: "pendingCopyChoice"
                Layout.fillWidth: true
                text: qsTr("Apply replaces the title, description and tags you typed. Keep my changes keeps them, and Publish sends them.")
                wrapMode: Text.WordWrap
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
            RowLayout {
                spacing: Brand.spacing.sm
                Button {
                    objectName: "applyPendingCopy"
                    text: qsTr("Apply")
                    onClicked: root.model.applyPendingYoutubeMdCopy()
                }
                Button {
                    objectName: "keepMyChanges"
                    text: qsTr("Keep my changes")
                    onClicked: viewModel.keepMyChanges()
                }
            }
        }
    }

    // 5. The form fields.
    ColumnLayout {
        objectName: "formFields"
        Layout.fillWidth: true
        spacing: Brand.spacing.md

        ColumnLayout {
            objectName: "accountBlock"
            Layout.fillWidth: true
            visible: viewModel.account.showPicker
            spacing: Brand.spacing.xs
            BlockLabel {
                text: qsTr("YouTube account")
            }
            ComboBox {
                objectName: "accountPicker"
                Layout.fillWidth: true
                enabled: !viewModel.uploading
                model: viewModel.account.names
                currentIndex: viewModel.account.index
                Accessible.name: qsTr("YouTube account")
                onActivated: index => viewModel.chooseAccount(index)
            }
        }

        Rectangle {
            objectName: "emptyState"
            Layout.fillWidth: true
            visible: viewModel.showEmptyState
            implicitHeight: empty.implicitHeight + 16
            color: Brand.color.background
            radius: 6
            border.width: 1
            border.color: Brand.color.border
            ColumnLayout {
                id: empty
                anchors.fill: parent
                anchors.margins: Brand.spacing.sm
                spacing: Brand.spacing.sm
                RowLayout {
                    spacing: Brand.spacing.tight
                    SymbolIcon {
                        name: "doc.text.magnifyingglass"
                        size: 14
                        lineWidth: 1.5
                        color: Brand.color.ink
                    }
                    Text {
                        text: qsTr("Create YouTube assets first")
                        font.weight: Font.Medium
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                    InfoPopoverButton {
                        tooltip: qsTr("Where do title, description and tags come from?")
                        title: qsTr("Where the copy comes from")
                        lines: [qsTr("Title, description and tags are prefilled from %1. Create them first in the “YouTube Assets” section above.").arg(EditFileNames.youtubeMd)]
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                Button {
                    objectName: "enterManually"
                    text: qsTr("Enter manually anyway")
                    font.pixelSize: Brand.type.caption
                    onClicked: viewModel.enterManually()
                }
            }
        }

        ColumnLayout {
            objectName: "copyBlocks"
            Layout.fillWidth: true
            visible: !viewModel.showEmptyState
            spacing: Brand.spacing.md

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                BlockLabel {
                    text: qsTr("Title")
                }
                TextField {
                    objectName: "titleField"
                    Layout.fillWidth: true
                    enabled: !viewModel.uploading
                    placeholderText: root.model.titleLeftEmpty ? qsTr("No assistant answered, so no title was written. Type one here.") : qsTr("Video title (prefilled from %1)").arg(EditFileNames.youtubeMd)
                    Accessible.name: qsTr("Video title")
                    text: root.model.title
                    onTextEdited: root.model.title = text
                }
                CharacterCounterRow {
                    objectName: "titleCounter"
                    Layout.fillWidth: true
                    current: viewModel.copy.titleLength
                    limit: PublishFormat.titleLimit
                }
                BracketWarning {
                    objectName: "titleBrackets"
                    visible: viewModel.copy.titleHasBrackets
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                BlockLabel {
                    text: qsTr("Description")
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 80
                    Layout.maximumHeight: 160
                    Layout.preferredHeight: Math.max(80, Math.min(160, description.implicitHeight))
                    background: Rectangle {
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: Brand.color.border
                    }
                    TextArea {
                        id: description
                        objectName: "descriptionField"
                        enabled: !viewModel.uploading
                        wrapMode: TextEdit.Wrap
                        background: null
                        text: root.model.description
                        onTextChanged: if (text !== root.model.description)
                            root.model.description = text
                    }
                }
                CharacterCounterRow {
                    objectName: "descriptionCounter"
                    Layout.fillWidth: true
                    current: viewModel.copy.descriptionLength
                    limit: PublishFormat.descriptionLimit
                }
                BracketWarning {
                    objectName: "descriptionBrackets"
                    visible: viewModel.copy.descriptionHasBrackets
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                BlockLabel {
                    text: qsTr("Tags")
                }
                FlowTagRow {
                    objectName: "tagChips"
                    Layout.fillWidth: true
                    visible: root.model.tags.length > 0
                    tags: root.model.tags
                    disabled: viewModel.uploading
                    onTagsEdited: tags => root.model.tags = tags
                }
                TagAddField {
                    objectName: "tagAdd"
                    Layout.fillWidth: true
                    tags: root.model.tags
                    disabled: viewModel.uploading
                    onTagsEdited: tags => root.model.tags = tags
                }
                CharacterCounterRow {
                    objectName: "tagsCounter"
                    Layout.fillWidth: true
                    current: viewModel.copy.tagsLength
                    limit: PublishFormat.tagsLimit
                }
                BracketWarning {
                    objectName: "tagsBrackets"
                    visible: viewModel.copy.tagsHaveBrackets
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                BlockLabel {
                    text: qsTr("Visibility")
                }
                // A segmented picker marked as the settings window marks its choices.
                RowLayout {
                    objectName: "visibilityPicker"
                    spacing: -1
                    Accessible.role: Accessible.PageTabList
                    Accessible.name: qsTr("Visibility")
                    Repeater {
                        model: viewModel.visibilityOptions
                        delegate: Button {
                            id: segment
                            required property var modelData
                            z: visualFocus ? 1 : 0
                            objectName: "visibility-" + modelData.value
                            text: modelData.label
                            checkable: true
                            enabled: !viewModel.uploading
                            checked: root.model.visibility === modelData.value
                            font.pixelSize: Brand.type.footnote
                            Accessible.role: Accessible.RadioButton
                            contentItem: Text {
                                text: segment.text
                                font: segment.font
                                color: segment.checked ? Brand.color.onSelection : Brand.color.ink
                                opacity: segment.enabled ? 1 : 0.5
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            background: Rectangle {
                                implicitHeight: 26
                                implicitWidth: 96
                                color: segment.checked ? Brand.color.selection : (segment.hovered ? Brand.color.hover : Brand.color.surface)
                                border.color: Brand.color.border
                                radius: 4
                                FocusRing {
                                    target: segment
                                    visible: segment.visualFocus
                                }
                            }
                            // The rule runs only for the user's own pick.
                            onClicked: {
                                viewModel.chooseVisibility(modelData.value);
                                checked = Qt.binding(() => root.model.visibility === modelData.value);
                            }
                        }
                    }
                }
                DateTimeField {
                    objectName: "publishOn"
                    visible: root.model.scheduledPublic
                    enabled: !viewModel.uploading
                    label: qsTr("Publish on")
                    value: root.model.publishAtDate
                    minimum: viewModel.earliestPublishDate
                    onPicked: value => root.model.publishAtDate = value
                }
                Text {
                    objectName: "publishAtNotice"
                    Layout.fillWidth: true
                    visible: root.model.scheduledPublic && text.length > 0
                    text: root.model.publishAtNotice
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.secondary
                }
            }
        }

        RowLayout {
            objectName: "youtubeMdSwitch"
            Layout.fillWidth: true
            visible: viewModel.youtubeMdExists
            spacing: Brand.spacing.xs
            CheckBox {
                objectName: "useYoutubeMd"
                enabled: !viewModel.uploading
                text: qsTr("Upload from %1").arg(EditFileNames.youtubeMd)
                font.weight: Font.Medium
                checked: root.model.useYoutubeMd
                onToggled: root.model.useYoutubeMd = checked
            }
            InfoPopoverButton {
                tooltip: qsTr("What does uploading from %1 do?").arg(EditFileNames.youtubeMd)
                title: qsTr("Uploading from %1").arg(EditFileNames.youtubeMd)
                lines: [qsTr("Uses the title/description/tags from the (edited) %1 instead of the fields above.").arg(EditFileNames.youtubeMd)]
            }
            Item {
                Layout.fillWidth: true
            }
        }

        ThumbnailSection {
            objectName: "thumbnailSection"
            Layout.fillWidth: true
            model: root.model
        }

        ColumnLayout {
            objectName: "captionsSummary"
            Layout.fillWidth: true
            visible: root.model.captionURLs.length > 0
            spacing: Brand.spacing.xs
            BlockLabel {
                text: qsTr("Subtitles")
            }
            Repeater {
                model: root.model.captionURLs
                delegate: RowLayout {
                    id: captionRow
                    required property string modelData
                    spacing: Brand.spacing.xs
                    SymbolIcon {
                        name: "captions.bubble"
                        size: 12
                        lineWidth: 1.5
                        color: Brand.color.accent
                    }
                    Text {
                        text: PublishFormat.fileName(captionRow.modelData)
                        font.pixelSize: Brand.type.caption
                        font.family: "monospace"
                        color: Brand.color.secondary
                    }
                }
            }
        }
    }

    Divider {
    }

    // 7. The upload's outcome.
    UploadOutcome {
        objectName: "uploadOutcome"
        Layout.fillWidth: true
        form: viewModel
    }

    // 8. The footer.
    PublishFooter {
        objectName: "footer"
        Layout.fillWidth: true
        form: viewModel
        onJumpToApprove: root.jumpToApprove()
    }

    Dialog {
        objectName: "repeatConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: qsTr("Upload this video again?")
        visible: viewModel.showRepeatConfirm
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelRepeatConfirm()
        onClosed: if (viewModel.showRepeatConfirm)
            viewModel.cancelRepeatConfirm()
        contentItem: Text {
            objectName: "repeatConfirmText"
            text: viewModel.repeatConfirmText
            wrapMode: Text.WordWrap
            color: Brand.color.ink
        }
        footer: DialogButtonBox {
            Button {
                objectName: "uploadAgain"
                text: qsTr("Upload again")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                onClicked: viewModel.confirmRepeat()
            }
            Button {
                objectName: "cancelRepeat"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
        }
    }

    Dialog {
        objectName: "noThumbnailConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: qsTr("Upload without a thumbnail?")
        visible: viewModel.showNoThumbnailConfirm
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelNoThumbnailConfirm()
        onClosed: if (viewModel.showNoThumbnailConfirm)
            viewModel.cancelNoThumbnailConfirm()
        contentItem: Text {
            objectName: "noThumbnailConfirmText"
            text: viewModel.noThumbnailConfirmText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Brand.color.ink
        }
        footer: DialogButtonBox {
            Button {
                objectName: "uploadWithoutThumbnail"
                text: qsTr("Upload without thumbnail")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                onClicked: viewModel.confirmNoThumbnail()
            }
            Button {
                objectName: "cancelNoThumbnail"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
        }
    }

    Dialog {
        id: publicConfirm
        objectName: "publicConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: qsTr("Publish this video publicly?")
        visible: viewModel.showPublicConfirm
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelPublicConfirm()
        onClosed: if (viewModel.showPublicConfirm)
            viewModel.cancelPublicConfirm()
        contentItem: Text {
            text: qsTr("The video becomes visible to everyone. You can undo this in YouTube Studio.")
            wrapMode: Text.WordWrap
            color: Brand.color.ink
        }
        footer: DialogButtonBox {
            Button {
                objectName: "uploadPublicly"
                text: qsTr("Upload publicly")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole // qmllint disable type
                onClicked: viewModel.confirmPublic()
            }
            Button {
                objectName: "cancelPublic"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
        }
    }
}
