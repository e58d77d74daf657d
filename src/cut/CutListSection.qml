pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Cut

// Every cut of the current edit as text under the review's preview; a click on a cut moves the
// preview there. The list reloads whenever the cut held by the pause map or the anomaly rows
// changes (the refresh key).
Rectangle {
    id: root

    required property CutListModel model
    // Changes whenever the pause map or the anomaly rows hold a different cut.
    property var refreshKey
    // The review's preview, shown at most 420 wide above the list.
    property Component preview

    signal seek(real seconds)

    // The model goes before this view when the review closes: every binding below allows for that.
    readonly property bool loaded: model !== null && model.phase === CutListModel.Loaded
    readonly property int rowCount: loaded && model !== null ? model.rowModel.count : 0

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 32
    color: Brand.color.surface
    radius: 10
    border.width: 1
    border.color: Brand.color.border

    Component.onCompleted: model.reload()
    onRefreshKeyChanged: if (model)
        model.reload()

    component Note: Text {
        Layout.fillWidth: true
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Brand.spacing.md
        spacing: Brand.spacing.sm

        // Anchored, not laid out: a row layout that missed the count turning up once the list had
        // loaded drew it over the title.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(title.implicitHeight, count.implicitHeight)
            Text {
                id: title
                objectName: "title"
                anchors.left: parent.left
                anchors.right: count.left
                anchors.rightMargin: Brand.spacing.sm
                elide: Text.ElideRight
                text: qsTr("Cuts as text")
                font.pixelSize: Brand.type.body
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
            // Empty until the list has loaded.
            Text {
                id: count
                objectName: "countText"
                anchors.right: parent.right
                anchors.baseline: title.baseline
                text: root.model ? root.model.countText : ""
                font.pixelSize: Brand.type.caption
                font.family: "monospace"
                color: Brand.color.secondary
            }
        }

        Note {
            objectName: "explanation"
            text: qsTr("Every cut with its reason and the words around it. Click a cut to jump there in the preview.")
        }

        Loader {
            id: previewSlot
            objectName: "preview"
            active: root.preview !== null
            sourceComponent: root.preview
            Layout.maximumWidth: 420
            Layout.fillWidth: true
            visible: active
        }

        Note {
            objectName: "loadingText"
            visible: root.model !== null && root.model.phase === CutListModel.Loading
            text: qsTr("Reading the transcript…")
        }
        Note {
            objectName: "failedText"
            visible: root.model !== null && root.model.phase === CutListModel.Failed
            text: qsTr("The cut list could not be read.")
        }
        Note {
            objectName: "notice"
            visible: root.model !== null && root.loaded && root.model.notice.length > 0
            text: root.model ? root.model.notice : ""
        }
        Note {
            objectName: "emptyText"
            visible: root.loaded && root.rowCount === 0
            text: qsTr("This cut removes nothing.")
        }
        // Only the rows in view are made, so a cut of thousands opens at once. Up to six rows
        // show whole; a longer list scrolls within 360 points.
        ListView {
            id: rows
            objectName: "rows"
            readonly property bool scrolls: root.rowCount > 6
            visible: root.rowCount > 0
            Layout.fillWidth: true
            Layout.preferredHeight: scrolls ? 360 : contentHeight
            interactive: scrolls
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: root.model ? root.model.rowModel : null
            ScrollBar.vertical: ScrollBar {
                objectName: "rowsScrollBar"
                policy: rows.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: Column {
                id: entry
                required property var record
                required property int index
                width: rows.width - (rows.scrolls ? 12 : 0)
                CutListRowView {
                    width: entry.width
                    row: entry.record
                    onSeek: seconds => {
                        // The preview above the list shows the picture where the cut lies.
                        const shown = previewSlot.item;
                        if (shown && shown.takePicture)
                            shown.takePicture();
                        root.seek(seconds);
                    }
                    // Tabbing on brings the next rows into view, and with them into being.
                    onActiveFocusChanged: if (activeFocus)
                        rows.positionViewAtIndex(entry.index, ListView.Contain)
                }
                Rectangle {
                    visible: !entry.record.isLast
                    width: entry.width
                    height: 1
                    color: Brand.color.border
                }
            }
        }
    }
}
