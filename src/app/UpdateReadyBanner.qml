import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.App

// The row at the top of the main window that announces a downloaded update. Takes no room while
// no update waits; pushes the window's content down instead of covering it.
Rectangle {
    id: root

    required property UpdateReadyModel model

    readonly property bool shown: model.hasPendingUpdate

    implicitWidth: row.implicitWidth + 32
    implicitHeight: shown ? row.implicitHeight + 16 : 0
    visible: shown || slide.running
    clip: true
    color: Brand.color.surface

    Accessible.role: Accessible.Grouping
    Accessible.name: root.model.accessibilityLabel

    // Enters from the top edge with a fade; shows its end state at once under Reduce Motion.
    opacity: shown ? 1 : 0
    Behavior on opacity  {
        enabled: !Brand.reduceMotion
        NumberAnimation {
            id: slide
            duration: 200
            easing.type: Easing.OutCubic
        }
    }
    Behavior on implicitHeight  {
        enabled: !Brand.reduceMotion
        NumberAnimation {
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    RowLayout {
        id: row
        objectName: "updateBannerRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Brand.spacing.md
        anchors.rightMargin: Brand.spacing.md
        anchors.bottomMargin: Brand.spacing.sm
        spacing: Brand.spacing.sm

        Rectangle {
            width: 16
            height: 16
            radius: 8
            color: Brand.color.accent
            Accessible.ignored: true
            Text {
                anchors.centerIn: parent
                text: "\u2193"
                font.pixelSize: Brand.type.caption
                font.weight: Font.Bold
                color: Brand.color.accentForeground
            }
        }

        Text {
            objectName: "updateBannerTitle"
            text: root.model.title
            font.pixelSize: Brand.type.body
            font.weight: Font.DemiBold
            color: Brand.color.ink
            Accessible.ignored: true
        }

        Text {
            objectName: "updateBannerReason"
            visible: root.model.installBlocked
            text: root.model.reasonLine
            font.pixelSize: Brand.type.footnote
            color: Brand.color.secondary
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Accessible.ignored: true
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        Button {
            id: later
            objectName: "updateBannerLater"
            text: qsTr("Later")
            flat: true
            padding: Brand.spacing.tight
            background: Item {
                FocusRing {
                    target: later
                    visible: later.visualFocus
                }
            }
            contentItem: Text {
                text: later.text
                font.pixelSize: Brand.type.body
                color: Brand.color.secondary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.model.dismiss()
        }

        // A disabled button gets no hover of its own; its help text still has to show.
        Item {
            implicitWidth: install.implicitWidth
            implicitHeight: install.implicitHeight
            HoverHandler {
                id: installHover
            }
            ToolTip.visible: installHover.hovered && root.model.installHelp.length > 0
            ToolTip.text: root.model.installHelp

            Button {
                id: install
                objectName: "updateBannerInstall"
                anchors.fill: parent
                text: qsTr("Restart and install")
                enabled: !root.model.installBlocked
                padding: Brand.spacing.tight
                leftPadding: Brand.spacing.snug
                rightPadding: Brand.spacing.snug
                background: Rectangle {
                    radius: Brand.radius.sm
                    color: Brand.color.accent
                    opacity: install.enabled ? (install.down ? 0.8 : 1.0) : 0.4
                    FocusRing {
                        target: install
                        visible: install.visualFocus
                    }
                }
                contentItem: Text {
                    text: install.text
                    font.pixelSize: Brand.type.body
                    font.weight: Font.DemiBold
                    color: Brand.color.accentForeground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.model.installAndRelaunch()
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Brand.color.border
    }
}
