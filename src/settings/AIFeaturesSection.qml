pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Assistant
import Lumvarde.Settings

// What the assistant may receive (the frames switch and the chosen assistant's permission), the
// services allowed so far, and how often it asks about uncertain noises.
ColumnLayout {
    id: section
    objectName: "aiFeaturesSection"

    required property AIFeaturesSettings model

    spacing: Brand.spacing.sm

    component Header: Text {
        font.pixelSize: Brand.type.caption
        font.weight: Font.DemiBold
        color: Brand.color.secondary
        Layout.topMargin: Brand.spacing.sm
    }
    component Note: Text {
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Header {
        text: qsTr("AI features")
    }
    Switch {
        objectName: "sendsFramesSwitch"
        //: Copilot consent + Settings: frame toggle
        text: qsTr("Assistant may send frames from the video")
        checked: section.model.sendsFrames
        onToggled: section.model.sendsFrames = checked
    }
    //: Settings › Assistant: image switch explanation (#1716)
    Note {
        text: qsTr("Off: Copilot sends text only; Vision check and AI thumbnail are skipped. On: video frames (Copilot, Vision check) and your reference portrait (AI thumbnail) may go to a service you allow, including an assistant on this computer.")
    }

    ColumnLayout {
        id: permissionBlock
        objectName: "permissionBlock"
        visible: section.model.showsPermissionBlock
        spacing: Brand.spacing.tight
        Layout.fillWidth: true
        // The destination as drawn; "Allow" grants exactly this one.
        readonly property string drawnProvider: section.model.permissionProvider
        readonly property string drawnOrigin: section.model.permissionOrigin
        RowLayout {
            spacing: Brand.spacing.sm
            Layout.fillWidth: true
            Note {
                objectName: "permissionStatus"
                text: section.model.permissionStatus
            }
            Button {
                objectName: "permissionWithdraw"
                visible: section.model.permissionAllowed
                flat: true
                font.pixelSize: Brand.type.caption
                //: Settings › Assistant: withdraw the Copilot consent
                text: qsTr("Withdraw")
                onClicked: section.model.withdrawPermission(permissionBlock.drawnProvider)
            }
        }
        Note {
            objectName: "permissionScope"
            text: section.model.permissionScope
        }
        Button {
            objectName: "permissionAllow"
            visible: !section.model.permissionAllowed
            //: #422 consent alert: grant
            text: qsTr("Allow")
            onClicked: section.model.allowPermission(permissionBlock.drawnProvider, permissionBlock.drawnOrigin)
        }
    }

    AllowedDestinationsSection {
        Layout.fillWidth: true
        Layout.topMargin: Brand.spacing.sm
        destinations: AllowedDestinationsModel {
            permissions: section.model.permissions
        }
    }

    RowLayout {
        spacing: Brand.spacing.xs
        Header {
            text: qsTr("Noise prompts")
        }
        InfoPopoverButton {
            Layout.topMargin: Brand.spacing.sm
            tooltip: qsTr("How often does the AI ask about uncertain noises?")
            title: qsTr("How often does the AI ask?")
            lines: [
                //: Info popover lead term
                {
                    "lead": qsTr("Few"),
                    "text": qsTr("interrupts rarely, keeps more when in doubt")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Balanced"),
                    "text": qsTr("default: the recommendation")
                },
                //: Info popover lead term
                {
                    "lead": qsTr("Many"),
                    "text": qsTr("shows you every borderline case for confirmation")
                }]
        }
    }
    RowLayout {
        Layout.fillWidth: true
        TabBar {
            id: intensity
            objectName: "intensityPicker"
            Layout.maximumWidth: 480
            Layout.fillWidth: true
            Accessible.name: qsTr("Intensity")
            currentIndex: section.model.intensityIndex
            Repeater {
                model: section.model.intensityLabels
                TabButton {
                    required property string modelData
                    required property int index
                    objectName: "intensity." + index
                    text: modelData
                    onClicked: section.model.intensityIndex = index
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Note {
        text: qsTr("How often should the AI ask about uncertain background noises (doorbell, door slam, a second voice …)? “Balanced” is recommended. “Few prompts” keeps interruptions to a minimum; “Many prompts” shows every borderline case.")
    }
}
