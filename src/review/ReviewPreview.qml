import QtQuick
import QtQuick.Controls
import QtMultimedia
import Lumvarde.Ui

// The framed 16:9 picture of a player someone else owns, with a small busy indicator while the
// owner's source is not ready. Pauses the player when it leaves the screen, if asked to.
Item {
    id: root

    required property MediaPlayer player
    property real inset: 16
    property bool isLoading: false
    property bool pausesOnDisappear: true
    // The picture is never taller than this; the width follows the 16:9 frame.
    property real maximumHeight: Infinity

    readonly property real frameWidth: Math.min(width - 2 * inset, (maximumHeight - 2 * inset) * 16 / 9)

    implicitHeight: Math.min(maximumHeight, (width - 2 * inset) * 9 / 16 + 2 * inset)

    function leave() {
        if (root.pausesOnDisappear && root.player)
            root.player.pause();
    }
    onVisibleChanged: if (!visible)
        leave()
    Component.onDestruction: {
        leave();
        if (root.player && root.player.videoOutput === output)
            root.player.videoOutput = null;
    }

    Rectangle {
        id: frame
        objectName: "previewFrame"
        x: root.inset + (root.width - 2 * root.inset - width) / 2
        y: root.inset
        width: Math.max(0, root.frameWidth)
        height: width * 9 / 16
        radius: 10
        color: Brand.color.surface
        clip: true

        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }

        BusyIndicator {
            objectName: "previewLoading"
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: root.isLoading
            // Not while the preview is hidden: the wheel would turn unseen.
            running: visible
        }

        // Inline transport: play or pause, and where the player stands.
        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: Brand.spacing.sm
            spacing: Brand.spacing.tight
            visible: !root.isLoading
            ToolButton {
                objectName: "previewPlay"
                text: root.player && root.player.playbackState === MediaPlayer.PlayingState ? "\u23F8" : "\u25B6"
                Accessible.name: root.player && root.player.playbackState === MediaPlayer.PlayingState ? qsTr("Pause") : qsTr("Play")
                onClicked: root.player.playbackState === MediaPlayer.PlayingState ? root.player.pause() : root.player.play()
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Brand.color.border
        }
    }

    // The player shows here only while it has no other output; attaching the same player again
    // leaves playback alone.
    Binding {
        target: root.player
        property: "videoOutput"
        value: output
        when: root.player !== null && root.visible
        restoreMode: Binding.RestoreNone
    }

    // Takes the picture back when the output that had it lets it go; this output lets it go before
    // it is destroyed (above), as the player's decoding threads must never deliver into a freed one.
    Connections {
        target: root.player
        function onVideoOutputChanged() {
            if (root.visible && root.player.videoOutput === null)
                root.player.videoOutput = output;
        }
    }
}
