import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui

// The content of the visual search sheet: the model's install and indexing state, the query field
// and the hits of the newest search.
Item {
    id: root
    required property var model
    readonly property var loader: model ? model.loader : null
    readonly property var coordinator: model ? model.coordinator : null
    // VisualModelLoader.State
    readonly property int loaderState: loader ? loader.state : 0
    implicitWidth: 520
    implicitHeight: 460

    Label {
        objectName: "searchDisabled"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.model !== null && !root.model.enabled
        verticalAlignment: Text.AlignTop
        wrapMode: Text.Wrap
        //: Visual search while the setting turns it off
        text: qsTr("Visual search is disabled.")
        color: Brand.color.secondary
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        visible: root.model !== null && root.model.enabled

        Label {
            id: modelStatus
            objectName: "modelStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: {
                switch (root.loaderState) {
                case 1 //: Visual search before the model is installed
                :
                    return qsTr("The search model isn’t installed yet.");
                case 2 //: Visual search while the model downloads; %1 is a whole percentage
                :
                    return qsTr("Downloading the search model … %1 %").arg(Math.round(root.loader.fraction * 100));
                case 3 //: Visual search while the model loads
                :
                    return qsTr("Preparing the search model …");
                case 5:
                    return root.loader.message;
                default:
                    return "";
                }
            }
        }

        // Where a model installed by hand goes; the sheet looks there again each time it opens.
        TextEdit {
            objectName: "modelInstallHint"
            Layout.fillWidth: true
            visible: (root.loaderState === 1 || root.loaderState === 5) && root.loader.installFolder.length > 0
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: modelStatus.color
            font: modelStatus.font
            //: Visual search: how to install the model by hand; %1 is the folder, %2 the files, one per line
            text: root.loader ? qsTr("To install the model by hand, put these files in %1:\n%2\nThen open Visual search again.").arg(root.loader.installFolder).arg(root.loader.expectedFiles.map(name => "    " + name).join("\n")) : ""
        }

        Button {
            id: downloadButton
            objectName: "downloadButton"
            visible: root.loaderState === 1 || root.loaderState === 5
            //: Button that downloads the visual search model (about 356 MB)
            text: qsTr("Download search model")
            // A click leaves the focus where the typing goes, and only a press (a click, Space)
            // asks for the download: a Return meant for the search must not ask again.
            focusPolicy: Qt.TabFocus
            Keys.onReturnPressed: event => event.accepted = true
            Keys.onEnterPressed: event => event.accepted = true
            onClicked: root.model.startDownload()
        }

        RowLayout {
            objectName: "indexingRow"
            Layout.fillWidth: true
            visible: root.coordinator !== null && root.coordinator.batchTotal > 0
            Label {
                objectName: "indexingLabel"
                //: Visual search while sources are being indexed
                text: qsTr("Indexing footage …")
            }
            ProgressBar {
                Layout.fillWidth: true
                value: root.coordinator ? root.coordinator.indexingProgress : 0
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: queryField
                objectName: "queryField"
                Layout.fillWidth: true
                //: Placeholder of the visual search field
                placeholderText: qsTr("What are you looking for? (e.g. terminal with green text)")
                onTextChanged: if (root.model)
                    root.model.query = text
                // Return searches whatever the button says: the model answers a blank query or a
                // model that is not ready itself.
                onAccepted: root.model.search()
            }
            Button {
                objectName: "searchButton"
                //: Starts a visual search
                text: qsTr("Search")
                highlighted: true
                enabled: root.model !== null && root.model.searchAllowed
                onClicked: root.model.search()
            }
        }

        RowLayout {
            objectName: "searchingRow"
            visible: root.model !== null && root.model.searching
            spacing: 8
            Spinner {
                implicitWidth: 20
                implicitHeight: 20
            }
            Label {
                //: Visual search while a search runs
                text: qsTr("Searching …")
                color: Brand.color.secondary
            }
        }

        Label {
            objectName: "searchMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: root.model ? root.model.resultsNote : ""
            color: root.model && root.model.resultsFailed ? Brand.color.destructive : Brand.color.secondary
        }

        ListView {
            id: hitList
            objectName: "hitList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.model ? root.model.rows : null
            delegate: ItemDelegate {
                id: hit
                required property string name
                required property string timeText
                required property string scoreText
                width: ListView.view.width
                contentItem: RowLayout {
                    Label {
                        text: hit.name
                        Layout.fillWidth: true
                        elide: Text.ElideMiddle
                    }
                    Label {
                        objectName: "hitTime"
                        text: hit.timeText
                    }
                    Label {
                        text: hit.scoreText
                        opacity: 0.7
                    }
                }
            }
        }
    }
}
