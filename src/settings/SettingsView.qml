import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// The settings window's content: a fixed sidebar of the tabs in three groups beside the selected
// tab. Each tab is built anew when it becomes the selected one; the tabs of other folders come
// in as components from the window.
Item {
    id: root

    required property SettingsViewModel model
    property Component engineTab: null
    property Component assistantTab: null
    property Component generalTab: null

    objectName: "settingsView"
    implicitWidth: 900
    implicitHeight: 620

    component GroupHeader: Text {
        Layout.leftMargin: Brand.spacing.sm
        Layout.rightMargin: Brand.spacing.sm
        Layout.topMargin: Brand.spacing.xs
        font.pixelSize: Brand.type.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: Brand.color.secondary
        Accessible.role: Accessible.Heading
    }
    component TabRow: SidebarRowButton {
        id: tabRow
        required property SettingsViewModel settings
        required property string tab
        objectName: "settingsTab." + tab
        Layout.fillWidth: true
        isSelected: tabRow.settings.selectedTab === tabRow.tab
        onClicked: tabRow.settings.selectedTab = tabRow.tab
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 176
            color: Brand.color.surface
            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: Brand.spacing.sm
                anchors.bottomMargin: Brand.spacing.sm
                anchors.leftMargin: Brand.spacing.xs
                anchors.rightMargin: Brand.spacing.xs
                spacing: Brand.spacing.xs
                //: Settings sidebar group header
                GroupHeader {
                    text: qsTr("REQUIRED")
                }
                //: Settings sidebar item
                TabRow {
                    settings: root.model
                    tab: "engine"
                    label: qsTr("Engine")
                    systemImage: "gearshape.2"
                }
                //: Settings sidebar group header
                GroupHeader {
                    text: qsTr("OPTIONAL")
                }
                //: Settings sidebar item
                TabRow {
                    settings: root.model
                    tab: "brain"
                    label: qsTr("Assistant")
                    systemImage: "brain"
                }
                //: Settings sidebar item
                TabRow {
                    settings: root.model
                    tab: "imageGen"
                    label: qsTr("Image gen")
                    systemImage: "photo.on.rectangle.angled"
                }
                //: Settings sidebar item
                TabRow {
                    settings: root.model
                    tab: "accounts"
                    label: qsTr("YouTube")
                    systemImage: "person.badge.key"
                }
                //: Settings sidebar group header
                GroupHeader {
                    text: qsTr("APP")
                }
                //: Settings sidebar item
                TabRow {
                    settings: root.model
                    tab: "general"
                    label: qsTr("General")
                    systemImage: "info.circle"
                }
                Item {
                    Layout.fillHeight: true
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Brand.color.border
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: detail
                objectName: "settingsDetail"
                anchors.fill: parent
                sourceComponent: {
                    switch (root.model.selectedTab) {
                    case "engine":
                        return root.engineTab;
                    case "brain":
                        return root.assistantTab;
                    case "imageGen":
                        return imageGenComponent;
                    case "accounts":
                        return root.model.youtubeAccountModel ? accountsComponent : loadingComponent;
                    case "general":
                        return root.generalTab;
                    }
                    return null;
                }
            }
        }
    }

    // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
    // reads of the ids around it are checked by hand.
    // qmllint disable unqualified
    Component {
        id: imageGenComponent
        ImageGenSettingsTab {
            model: root.model.makeImageGenTab()
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's Loader refuses a bound component, so this file is not bound; the component's
    // reads of the ids around it are checked by hand.
    // qmllint disable unqualified
    Component {
        id: accountsComponent
        AccountsSettingsTab {
            model: root.model.makeAccountsTab()
        }
    }
    // qmllint enable unqualified
    Component {
        id: loadingComponent
        Item {
            ColumnLayout {
                anchors.centerIn: parent
                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    text: qsTr("Loading…")
                    color: Brand.color.secondary
                }
            }
        }
    }
}
