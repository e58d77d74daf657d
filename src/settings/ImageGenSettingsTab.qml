import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// Settings › Image gen: the OpenRouter key, the image model and endpoint, the slug check and the
// prices. The model is made for this showing of the tab and starts its work when shown.
ScrollView {
    id: root

    required property ImageGenSettingsModel model

    objectName: "imageGenSettingsTab"
    clip: true
    contentWidth: availableWidth

    Component.onCompleted: root.model.start()

    component Section: Rectangle {
        id: section
        default property alias content: inner.data
        property string title
        property string tooltip
        property string infoTitle
        property var infoLines: []
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: Brand.radius.md
        color: Brand.color.surface
        border.color: Brand.color.border
        ColumnLayout {
            id: inner
            x: 12
            y: 12
            width: parent.width - 24
            spacing: Brand.spacing.sm
            RowLayout {
                spacing: Brand.spacing.xs
                Text {
                    text: section.title
                    font.pixelSize: Brand.type.body
                    font.bold: true
                    color: Brand.color.ink
                    Accessible.role: Accessible.Heading
                }
                InfoPopoverButton {
                    tooltip: section.tooltip
                    title: section.infoTitle
                    lines: section.infoLines
                }
            }
        }
    }
    component Warning: RowLayout {
        property string message
        Layout.fillWidth: true
        visible: message.length > 0
        Text {
            text: "⚠"
            color: Brand.color.destructive
            Accessible.ignored: true
            Layout.alignment: Qt.AlignTop
        }
        Text {
            Layout.fillWidth: true
            text: parent.message
            wrapMode: Text.WordWrap
            font.pixelSize: Brand.type.caption
            color: Brand.color.destructive
        }
    }

    ColumnLayout {
        width: root.availableWidth - 24
        x: 12
        y: 12
        spacing: Brand.spacing.snug

        //: Image generation section title
        Section {
            title: qsTr("Status")
            tooltip: qsTr("How image gen uses the OpenRouter key")
            infoTitle: qsTr("Image gen & OpenRouter key")
            infoLines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Shared"),
                    "text": qsTr("Image gen uses your saved OpenRouter key. No separate login or second account is needed.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Key"),
                    "text": qsTr("Without a key, image gen is disabled. Image generation is billed through your OpenRouter account.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Cost"),
                    "text": qsTr("About $0.04–$0.07 per image depending on the model, billed through your OpenRouter account.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Change"),
                    "text": qsTr("Change or remove your saved key here in Image gen.")
                }]

            RowLayout {
                visible: !root.model.keyStatusLoaded
                Spinner {
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Text {
                    text: qsTr("Loading status…")
                    color: Brand.color.secondary
                    font.pixelSize: Brand.type.footnote
                }
            }
            ColumnLayout {
                objectName: "imageGen.keyStatus"
                visible: root.model.keyStatusLoaded
                spacing: Brand.spacing.hair
                Text {
                    objectName: "imageGen.keyStatusLine"
                    text: root.model.keyStatusText
                    color: root.model.keyStatusGood ? Brand.color.accent : root.model.keyStatusPending ? Brand.color.secondary : Brand.color.destructive
                    font.pixelSize: Brand.type.footnote
                }
                Text {
                    visible: root.model.hasOpenRouterKey
                    text: qsTr("Image gen uses the OpenRouter key (no separate login).")
                    color: Brand.color.secondary
                    font.pixelSize: Brand.type.caption
                }
            }
            RowLayout {
                visible: root.model.hasOpenRouterKey
                spacing: Brand.spacing.sm
                Spinner {
                    visible: root.model.isTestingKey
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Button {
                    objectName: "imageGen.testKey"
                    text: qsTr("Test key")
                    enabled: !root.model.isTestingKey
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Checks live against %1 whether the stored key is accepted (HTTP 401 = invalid).").arg(root.model.keyTestAddress)
                    onClicked: root.model.startKeyTest()
                }
                Text {
                    objectName: "imageGen.keyTestResult"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.model.keyTestLabel
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.footnote
                    color: root.model.keyTestResult === ImageGenSettingsModel.Valid ? Brand.color.accent : root.model.keyTestResult === ImageGenSettingsModel.Invalid ? Brand.color.destructive : Brand.color.secondary
                }
            }
            //: Image generation key management
            Text {
                text: qsTr("Enter or replace your OpenRouter key for image generation:")
                color: Brand.color.secondary
                font.pixelSize: Brand.type.footnote
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    objectName: "imageGen.keyField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: "sk-or-…"
                    Accessible.name: qsTr("OpenRouter API key")
                    text: root.model.keyEntry
                    onTextEdited: root.model.keyEntry = text
                    onAccepted: root.model.saveKey()
                }
                Button {
                    objectName: "imageGen.save"
                    text: qsTr("Save")
                    enabled: root.model.canSave && !root.model.keychainBusy
                    onClicked: root.model.saveKey()
                }
                Button {
                    objectName: "imageGen.remove"
                    visible: root.model.hasOpenRouterKey
                    enabled: !root.model.keychainBusy
                    text: qsTr("Remove")
                    palette.buttonText: Brand.color.destructive
                    onClicked: root.model.removeKey()
                }
                Spinner {
                    objectName: "imageGen.keychainBusy"
                    visible: root.model.keychainBusy
                    implicitWidth: 16
                    implicitHeight: 16
                }
            }
            Text {
                Layout.fillWidth: true
                visible: root.model.keychainError.length > 0
                text: root.model.keychainError
                wrapMode: Text.WordWrap
                color: Brand.color.destructive
                font.pixelSize: Brand.type.caption
            }
        }

        Section {
            //: Image generation section title
            title: qsTr("Model")
            tooltip: qsTr("Which image model is used for thumbnails and image assets")
            infoTitle: qsTr("Image model")
            infoLines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Function"),
                    "text": qsTr("Which model is used via OpenRouter for thumbnails and image assets.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Models"),
                    "text": qsTr("Only Google and OpenAI currently deliver image output via OpenRouter. The 2 model names are live-verified (2026-07-11).")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Check"),
                    "text": qsTr("Click “Check names” to query live which model names exist in the OpenRouter catalog.")
                }]

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: qsTr("Model")
                    color: Brand.color.ink
                    font.pixelSize: Brand.type.body
                }
                Item {
                    Layout.fillWidth: true
                }
                ComboBox {
                    objectName: "imageGen.model"
                    Layout.preferredWidth: 300
                    model: root.model.models
                    currentIndex: root.model.modelIndex
                    onActivated: index => root.model.modelIndex = index
                }
            }
            Text {
                text: qsTr("Advanced: endpoint base URL (optional)")
                color: Brand.color.ink
                font.pixelSize: Brand.type.footnote
            }
            TextField {
                objectName: "imageGen.endpoint"
                Layout.fillWidth: true
                placeholderText: root.model.apiBasePlaceholder
                text: root.model.endpoint
                Accessible.name: qsTr("Advanced: endpoint base URL (optional)")
                onEditingFinished: root.model.commitEndpoint(text)
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Leave empty to use OpenRouter. Point this at your own OpenAI-compatible endpoint only if you run one yourself.")
                color: Brand.color.secondary
                font.pixelSize: Brand.type.caption
            }
            RowLayout {
                Spinner {
                    visible: root.model.isVerifyingSlugs
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Button {
                    objectName: "imageGen.checkSlugs"
                    text: qsTr("Check names")
                    enabled: !root.model.isVerifyingSlugs
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Checks live on %1 which configured model names exist. The endpoint is public: no key needed.").arg(root.model.catalogueAddress)
                    onClicked: root.model.startSlugCheck()
                }
            }
            Repeater {
                model: root.model.slugRows
                delegate: RowLayout {
                    id: slugRow
                    required property string slug
                    required property bool found
                    required property string verdict
                    Layout.fillWidth: true
                    Text {
                        text: slugRow.found ? "✓" : "⚠"
                        color: slugRow.found ? Brand.color.accent : Brand.color.destructive
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: slugRow.slug
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                    Text {
                        text: slugRow.verdict
                        font.pixelSize: Brand.type.footnote
                        color: slugRow.found ? Brand.color.accent : Brand.color.destructive
                    }
                }
            }
            Warning {
                message: root.model.slugVerifyError
            }
        }

        Section {
            //: Image generation section title
            title: qsTr("Price per image (approx.)")
            tooltip: qsTr("Where the price data comes from")
            infoTitle: qsTr("Price display")
            infoLines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Source"),
                    "text": qsTr("Prices come from %1: only on an explicit click, never fetched automatically.").arg(root.model.catalogueAddress)
                },
                //: Price popover lead for an undocumented price
                {
                    "lead": qsTr("Not specified"),
                    "text": qsTr("“Not specified” means: the price is not documented or is billed as a flat rate. “Refresh” fetches the latest value.")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Billing"),
                    "text": qsTr("Generations are billed through your OpenRouter account.")
                }]

            Repeater {
                model: root.model.priceRows
                delegate: RowLayout {
                    id: priceRow
                    required property string slug
                    required property string price
                    required property bool known
                    Layout.fillWidth: true
                    Text {
                        text: priceRow.slug
                        font.family: "monospace"
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.ink
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }
                    Text {
                        text: priceRow.price
                        font.pixelSize: Brand.type.footnote
                        font.weight: priceRow.known ? Font.Medium : Font.Normal
                        color: priceRow.known ? Brand.color.ink : Brand.color.secondary
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Brand.color.border
            }
            RowLayout {
                Spinner {
                    visible: root.model.fetcher.isFetching
                    implicitWidth: 16
                    implicitHeight: 16
                }
                Button {
                    objectName: "imageGen.refreshPrices"
                    text: qsTr("Refresh")
                    enabled: !root.model.fetcher.isFetching
                    onClicked: root.model.refreshPrices()
                }
            }
            Text {
                objectName: "imageGen.asOf"
                text: "🕒 " + qsTr("As of: %1").arg(root.model.standLabel)
                color: Brand.color.secondary
                font.pixelSize: Brand.type.caption
            }
            Warning {
                message: root.model.fetcher.errorMessage
            }
        }
    }
}
