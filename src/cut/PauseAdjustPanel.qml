import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Cut

// Not a bound file: Qt 6.4 refuses to make a list's header from a bound component.
// Every pause of the cut, with a keyframe tile per silence pause and the keep-or-cut switch of
// the selected one. Writes go straight to the cut through the model; Done only closes.
Rectangle {
    id: root

    required property PauseMapModel model
    // The review's player; the preview shows its picture while the panel is open.
    property MediaPlayer player: null
    // The source video file, for the keyframe tiles; none shows empty tiles.
    property string source: ""
    property alias selectedPauseId: presenter.selectedPauseId

    signal seek(real seconds)
    signal apply

    PauseAdjustPresenter {
        id: presenter
        model: root.model
    }

    implicitWidth: 640
    implicitHeight: 560
    color: Brand.color.surface

    Component.onCompleted: if (root.player)
        root.player.videoOutput = preview
    // The picture is handed back before the preview goes: the player's decoding threads must not
    // deliver a frame into an output that no longer exists.
    Component.onDestruction: {
        if (!root.player)
            return;
        root.player.pause();
        if (root.player.videoOutput === preview)
            root.player.videoOutput = null;
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Brand.spacing.wide
        spacing: 13

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                // Smaller in a short sheet, so the list keeps its room at the window's floor.
                Layout.preferredHeight: Math.max(96, Math.min(170, root.height * 0.3))
                Layout.preferredWidth: Layout.preferredHeight * 300 / 170
                Layout.alignment: Qt.AlignTop
                radius: 8
                color: Brand.color.background
                border.width: 1
                border.color: Brand.color.border
                clip: true
                VideoOutput {
                    id: preview
                    anchors.fill: parent
                    anchors.margins: 1
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 9
                Text {
                    objectName: "pausesFound"
                    text: presenter.pausesFoundText
                    font.pixelSize: Brand.type.footnote
                    color: Brand.color.ink
                }
                Text {
                    objectName: "keptCut"
                    text: presenter.keptCutText
                    font.family: "monospace"
                    font.pixelSize: Brand.type.caption
                    color: Brand.color.accentText
                }
                RowLayout {
                    objectName: "shortestRow"
                    visible: presenter.shortestText.length > 0
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Shortest pause")
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.secondary
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 6
                    }
                    Text {
                        objectName: "shortestValue"
                        text: presenter.shortestText
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.accentText
                    }
                }
                RowLayout {
                    visible: presenter.hasSelection
                    spacing: Brand.spacing.tight
                    opacity: keepToggle.enabled ? 1 : 0.4
                    Switch {
                        id: keepToggle
                        objectName: "keepToggle"
                        checked: presenter.selectedKept
                        palette.highlight: Brand.color.accent
                        Accessible.name: qsTr("Keep or cut")
                        Accessible.description: presenter.selectedKeepLabel
                        onToggled: {
                            const wanted = checked;
                            checked = Qt.binding(() => presenter.selectedKept);
                            presenter.setSelectedKeep(wanted);
                        }
                    }
                    Text {
                        objectName: "keepLabel"
                        text: presenter.selectedKeepLabel
                        font.pixelSize: Brand.type.footnote
                        font.weight: Font.Medium
                        color: presenter.selectedKept ? Brand.color.ink : Brand.color.secondary
                    }
                }
            }
        }

        // Only the rows in view exist: a long cut lists thousands of pauses, and each row with
        // a picture decodes its frames when it is made.
        PauseListView {
            id: list
            objectName: "rowList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: presenter.rowModel
            presenter: presenter
            source: root.source
            onSeek: seconds => root.seek(seconds)
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            header: ColumnLayout {
                id: header
                readonly property PauseListView pauses: ListView.view as PauseListView
                // Whether the view keeps to its top when the header changes height, as the list
                // would keep its rows in place and push the header's top out of view. The header
                // grows in steps at its own time (a refusal's text wrapping, the tiles' strip once
                // its frames come), so this holds until the list is moved down from its top: it
                // holds at the start, when the list comes back to its top, and when the banner
                // opens or closes or a refusal shows while the header is in view.
                property bool holdsTop: true
                property real lastContentY
                width: header.pauses.width
                spacing: 13

                function showTop() {
                    if (header.holdsTop)
                        header.pauses.positionViewAtBeginning();
                }
                Component.onCompleted: header.lastContentY = header.pauses.contentY
                onHeightChanged: {
                    if (header.holdsTop)
                        // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
                        Qt.callLater(header.showTop); // qmllint disable type
                }
                Connections {
                    target: header.pauses
                    function onContentYChanged() {
                        const pauses = header.pauses;
                        const atTop = pauses.contentY <= pauses.originY + 1;
                        if (atTop || pauses.contentY > header.lastContentY + 0.5)
                            header.holdsTop = atTop;
                        header.lastContentY = pauses.contentY;
                    }
                }

                RowLayout {
                    objectName: "errorLine"
                    visible: header.pauses.presenter.errorShown
                    onVisibleChanged: {
                        if (visible && header.pauses.contentY < header.pauses.originY + header.height)
                            header.holdsTop = true;
                    }
                    Layout.fillWidth: true
                    spacing: Brand.spacing.sm
                    Text {
                        Layout.alignment: Qt.AlignTop
                        text: "\u26A0"
                        font.pixelSize: Brand.type.caption
                        color: Brand.color.destructive
                    }
                    Text {
                        objectName: "errorHeadline"
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("Change discarded: the cut is unchanged")
                        font.pixelSize: Brand.type.caption
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    TextEdit {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        text: header.pauses.presenter.errorText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: Brand.type.caption2
                        color: Brand.color.secondary
                    }
                }

                AutoKeptGuardBanner {
                    objectName: "guardBanner"
                    visible: header.pauses.presenter.bannerShown
                    Layout.fillWidth: true
                    label: header.pauses.presenter.bannerLabel
                    spans: header.pauses.presenter.bannerSpans
                    radius: 8
                    onSpanToggled: (id, cut) => header.pauses.presenter.setSpanCut(id, cut)
                    onExpandedChanged: header.holdsTop = true
                }

                ColumnLayout {
                    objectName: "emptyState"
                    visible: header.pauses.presenter.isEmpty
                    Layout.fillWidth: true
                    Layout.topMargin: Brand.spacing.lg
                    spacing: Brand.spacing.tight
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\u223F"
                        font.pixelSize: Brand.type.largeTitle
                        color: Brand.color.secondary
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No pauses")
                        font.pixelSize: Brand.type.headline
                        font.weight: Font.DemiBold
                        color: Brand.color.ink
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("This cut contains no cuttable pauses.")
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                    }
                }

                PauseListView {
                    objectName: "frameStrip"
                    visible: header.pauses.presenter.tileModel.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80
                    orientation: ListView.Horizontal
                    spacing: Brand.spacing.tight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: header.pauses.presenter.tileModel
                    presenter: header.pauses.presenter
                    source: header.pauses.source
                    onSeek: seconds => header.pauses.seek(seconds)
                    ScrollBar.horizontal: ScrollBar {
                        policy: header.pauses.presenter.stripScrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    delegate: AbstractButton {
                        id: tile
                        readonly property PauseListView strip: ListView.view as PauseListView
                        required property var pause
                        objectName: "tile_" + pause.id
                        implicitWidth: 78
                        implicitHeight: contentItem.implicitHeight
                        Accessible.role: Accessible.Button
                        Accessible.name: pause.accessibleName
                        Accessible.description: pause.accessibleValue
                        Accessible.selected: pause.isSelected
                        onClicked: {
                            tile.strip.presenter.select(pause.id);
                            tile.strip.seek(pause.startS);
                        }
                        contentItem: Column {
                            spacing: Brand.spacing.xs
                            Rectangle {
                                width: 78
                                height: 48
                                radius: 5
                                color: Brand.color.surface2
                                opacity: tile.pause.isKept ? 1 : 0.55
                                border.width: tile.pause.isSelected || tile.activeFocus ? 1 : 0
                                border.color: Brand.color.accent
                                clip: true
                                PauseFrameStripView {
                                    objectName: "tileFrames"
                                    visible: tile.strip.source.length > 0
                                    anchors.fill: parent
                                    source: tile.strip.source
                                    startS: tile.pause.midS
                                    endS: tile.pause.midS
                                    frameWidth: 78
                                    frameHeight: 48
                                    Accessible.ignored: true
                                }
                                Text {
                                    visible: tile.pause.hasRisk
                                    anchors.top: parent.top
                                    anchors.right: parent.right
                                    anchors.margins: 3
                                    text: "\u26A0"
                                    font.pixelSize: Brand.type.caption2
                                    color: Brand.color.destructive
                                    Accessible.ignored: true
                                }
                            }
                            Text {
                                text: tile.pause.timecode
                                font.family: "monospace"
                                font.pixelSize: 9
                                color: tile.pause.isSelected ? Brand.color.accentText : Brand.color.cut
                            }
                        }
                        background: null
                    }
                }

                Text {
                    objectName: "rowListTitle"
                    visible: !header.pauses.presenter.isEmpty
                    Layout.bottomMargin: Brand.spacing.xs
                    text: qsTr("Every pause and cut")
                    font.pixelSize: Brand.type.caption
                    font.weight: Font.DemiBold
                    color: Brand.color.secondary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            delegate: Rectangle {
                id: rowBox
                readonly property PauseListView rows: ListView.view as PauseListView
                required property var pause
                objectName: "row_" + pause.id
                width: rowBox.rows.width
                implicitHeight: rowView.implicitHeight
                height: implicitHeight
                color: pause.highlighted ? Brand.color.surface2 : "transparent"
                PauseRowView {
                    id: rowView
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: Brand.spacing.sm
                    anchors.rightMargin: Brand.spacing.sm
                    pause: rowBox.pause
                    source: rowBox.rows.source
                    onSeek: seconds => rowBox.rows.seek(seconds)
                    onToggled: keep => rowBox.rows.presenter.setKeep(rowBox.pause.id, keep)
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: Brand.color.border
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: qsTr("Each change is saved to the cut at once.")
                font.pixelSize: Brand.type.caption2
                color: Brand.color.secondary
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 10
            }
            Button {
                id: applyButton
                objectName: "applyButton"
                text: qsTr("Done")
                Accessible.name: text
                padding: 0
                topPadding: 9
                bottomPadding: 9
                leftPadding: Brand.spacing.wide
                rightPadding: Brand.spacing.wide
                implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
                onClicked: root.apply()
                contentItem: Text {
                    text: applyButton.text
                    font.family: Brand.displayFontName
                    font.pixelSize: Brand.type.body
                    font.bold: true
                    color: Brand.color.accentForeground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: Brand.color.accent
                    border.width: applyButton.activeFocus ? 2 : 0
                    border.color: Brand.color.ink
                }
            }
        }
    }
}
