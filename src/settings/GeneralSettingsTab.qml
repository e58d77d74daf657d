pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// Settings › General: identity and version, the workflow preferences, dictation, the realtime
// voice, the voice settings section and updates. Every control stores its preference at once.
ScrollView {
    id: root

    required property GeneralSettingsModel model
    // The application's update check ({ available, check() }); none leaves the placeholder line.
    // Whether the update service can check now; the button asks through checkForUpdates.
    property bool updatesAvailable: false

    signal checkForUpdates
    // The voice settings section, placed after "Realtime voice".
    property Component voiceSection: null

    objectName: "generalSettingsTab"
    clip: true
    contentWidth: availableWidth

    component SectionHeader: Text {
        Layout.fillWidth: true
        Layout.topMargin: Brand.spacing.sm
        font.pixelSize: Brand.type.body
        font.bold: true
        color: Brand.color.ink
    }
    component Section: Rectangle {
        default property alias content: inner.data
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
            spacing: Brand.spacing.snug
        }
    }
    component Caption: Text {
        Layout.fillWidth: true
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    component ValueRow: RowLayout {
        property string label
        property string value
        Layout.fillWidth: true
        Text {
            text: parent.label
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            text: parent.value
            font.pixelSize: Brand.type.body
            color: Brand.color.secondary
        }
    }
    component Segments: RowLayout {
        id: segments
        property var labels: []
        property int currentIndex: -1
        signal picked(int index)
        spacing: 0
        Repeater {
            model: segments.labels
            delegate: Button {
                id: segment
                z: visualFocus ? 1 : 0
                required property string modelData
                required property int index
                objectName: "segment." + modelData
                Layout.fillWidth: true
                text: modelData
                checkable: true
                checked: index === segments.currentIndex
                font.pixelSize: Brand.type.footnote
                Accessible.role: Accessible.RadioButton
                contentItem: Text {
                    text: segment.text
                    font: segment.font
                    color: segment.checked ? Brand.color.onSelection : Brand.color.ink
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    implicitHeight: 24
                    color: segment.checked ? Brand.color.selection : (segment.hovered ? Brand.color.hover : Brand.color.surface)
                    border.color: Brand.color.border
                    radius: 4
                    FocusRing {
                        target: segment
                        visible: segment.visualFocus
                    }
                }
                onClicked: {
                    segments.picked(index);
                    checked = Qt.binding(() => index === segments.currentIndex);
                }
            }
        }
    }

    ColumnLayout {
        x: 20
        y: 20
        width: root.availableWidth - 40
        spacing: Brand.spacing.sm

        // Brand lockup
        Section {
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Brand.spacing.xs
                Layout.bottomMargin: Brand.spacing.xs
                spacing: Brand.spacing.md
                Accessible.role: Accessible.StaticText
                Accessible.name: Brand.strings.spokenLockup
                ColumnLayout {
                    spacing: Brand.spacing.sm
                    Layout.fillWidth: true
                    BrandWordmark {
                        Layout.fillWidth: true
                        animateAccent: false
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Brand.strings.author
                        font.pixelSize: Brand.type.footnote
                        color: Brand.color.secondary
                        wrapMode: Text.WordWrap
                        Accessible.ignored: true
                    }
                }
            }
        }

        //: Settings section header
        SectionHeader {
            text: qsTr("About")
        }
        Section {
            //: About row label
            ValueRow {
                label: qsTr("App")
                value: root.model.productName
            }
            ValueRow {
                objectName: "versionRow"
                visible: root.model.version.length > 0
                //: About row label
                label: qsTr("Version")
                value: root.model.version
            }
        }

        ColumnLayout {
            Layout.topMargin: Brand.spacing.sm
            spacing: Brand.spacing.hair
            //: Settings section header
            SectionHeader {
                text: qsTr("Workflow")
                Layout.topMargin: 0
            }
            Text {
                text: root.model.roleStatement
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
            }
        }
        Section {
            SettingsRow {
                Layout.fillWidth: true
                //: Settings row label
                title: qsTr("Appearance")
                Segments {
                    objectName: "appearancePicker"
                    Layout.maximumWidth: 480
                    Layout.preferredWidth: 300
                    Accessible.name: qsTr("Appearance")
                    labels: [qsTr("System"), qsTr("Light"), qsTr("Dark")]
                    currentIndex: root.model.appearanceIndex
                    onPicked: index => root.model.appearanceIndex = index
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                SettingsRow {
                    Layout.fillWidth: true
                    //: Settings row label: an imported video starts its cut right away
                    title: qsTr("Cut new videos automatically")
                    Switch {
                        objectName: "autoCutSwitch"
                        Accessible.name: qsTr("Cut new videos automatically")
                        checked: root.model.autoCutOnImport
                        onToggled: {
                            root.model.autoCutOnImport = checked;
                            checked = Qt.binding(() => root.model.autoCutOnImport);
                        }
                    }
                }
                //: Settings blurb under the automatic-cut toggle
                Caption {
                    text: qsTr("A dropped or imported video is cut right away, one after the other.")
                }
            }

            WatchFolderSettingsRow {
                objectName: "watchFolderRow"
                Layout.fillWidth: true
                model: root.model.watchFolder
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                SettingsRow {
                    Layout.fillWidth: true
                    //: Settings row label
                    title: qsTr("Autonomy level")
                    infoTitle: qsTr("Autonomy level")
                    infoLines: root.model.autonomy.infoLines
                }
                Segments {
                    objectName: "autonomyPicker"
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Autonomy")
                    labels: root.model.autonomy.labels
                    currentIndex: root.model.autonomy.index
                    onPicked: index => root.model.autonomy.index = index
                }
                Caption {
                    objectName: "autonomyBlurb"
                    text: root.model.autonomy.blurb
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.xs
                SettingsRow {
                    Layout.fillWidth: true
                    //: Settings row label
                    title: qsTr("Publish phase")
                    infoTitle: qsTr("Publish phase")
                    infoLines: root.model.publishPhase.infoLines
                }
                Segments {
                    objectName: "publishPhasePicker"
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Publish phase")
                    labels: root.model.publishPhase.labels
                    currentIndex: root.model.publishPhase.index
                    onPicked: index => root.model.publishPhase.index = index
                }
                Caption {
                    objectName: "publishPhaseBlurb"
                    text: root.model.publishPhase.blurb
                }
            }
        }

        RowLayout {
            Layout.topMargin: Brand.spacing.sm
            spacing: Brand.spacing.sm
            //: Settings section header
            SectionHeader {
                text: qsTr("Dictation")
                Layout.fillWidth: false
                Layout.topMargin: 0
            }
            InfoPopoverButton {
                tooltip: qsTr("Local speech dictation on this computer")
                title: qsTr("Local dictation")
                lines: root.model.dictationInfoLines
            }
        }
        Section {
            Switch {
                objectName: "dictationSwitch"
                text: qsTr("Local dictation in the Copilot")
                checked: root.model.dictationEnabled
                onToggled: {
                    root.model.dictationEnabled = checked;
                    checked = Qt.binding(() => root.model.dictationEnabled);
                }
            }
        }

        //: Settings section header
        SectionHeader {
            text: qsTr("Realtime voice")
        }
        Section {
            RowLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    text: qsTr("Voice")
                    font.pixelSize: Brand.type.body
                    color: Brand.color.ink
                }
                ComboBox {
                    objectName: "voicePicker"
                    Layout.preferredWidth: 240
                    Accessible.name: qsTr("Voice")
                    model: root.model.voiceLabels
                    currentIndex: root.model.voiceIndex
                    onActivated: index => root.model.voiceIndex = index
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Applies from the next voice session. After the first audio, the Realtime API does not allow changing the voice within the same session.")
                font.pixelSize: Brand.type.caption
                color: Brand.color.secondary
                wrapMode: Text.WordWrap
            }
        }

        Section {
            visible: root.voiceSection !== null
            Loader {
                objectName: "voiceSectionSlot"
                Layout.fillWidth: true
                sourceComponent: root.voiceSection
            }
        }

        RowLayout {
            Layout.topMargin: Brand.spacing.sm
            spacing: Brand.spacing.sm
            //: Settings section header
            SectionHeader {
                text: qsTr("Updates")
                Layout.fillWidth: false
                Layout.topMargin: 0
            }
            InfoPopoverButton {
                tooltip: qsTr("Automatic software updates")
                title: qsTr("Software updates")
                lines: [{
                        "lead": "",
                        "text": qsTr("Automatic updates go live as soon as the update server is ready.")
                    }, {
                        "lead": "",
                        "text": qsTr("Until then there is no manual check here. The action appears automatically once the feed is live.")
                    }]
            }
        }
        Section {
            Button {
                objectName: "checkForUpdates"
                visible: root.updatesAvailable
                text: qsTr("Check for updates")
                icon.source: ""
                contentItem: RowLayout {
                    spacing: Brand.spacing.tight
                    SymbolIcon {
                        name: "arrow.triangle.2.circlepath"
                        size: 14
                        lineWidth: 1.5
                        color: Brand.color.ink
                    }
                    Text {
                        text: qsTr("Check for updates")
                        font.pixelSize: Brand.type.body
                        color: Brand.color.ink
                    }
                }
                onClicked: root.checkForUpdates()
            }
            Text {
                objectName: "updatesPlaceholder"
                visible: !root.updatesAvailable
                text: qsTr("Automatic updates are not active yet.")
                font.pixelSize: Brand.type.footnote
                color: Brand.color.secondary
            }
        }
        Item {
            Layout.preferredHeight: 12
        }
    }
}
