import QtQuick
import QtQuick.Controls
import QtMultimedia
import Lumvarde.Ui
import Lumvarde.Review

// The framed 16:9 picture of a player someone else owns, with a small busy indicator while the
// owner's source is not ready. Pauses the player when it leaves the screen, if asked to.
// A player shows its picture in one output at a time. A preview takes its output only once it
// shows the picture, and keeps it: each output costs the player a graphics context of its own,
// which a software renderer takes a fifth of a second to make, so a page with two previews has
// one (PreviewOutputs makes it ahead, off the GUI thread). A preview shows the picture when no
// other visible output does, or always when it `takesPicture` (a sheet over the page).
Item {
    id: root

    required property MediaPlayer player
    property real inset: 16
    property bool isLoading: false
    property bool pausesOnDisappear: true
    property bool takesPicture: false
    // The picture is never taller than this; the width follows the 16:9 frame.
    property real maximumHeight: Infinity

    // Whether this output took the picture from a paused player that could not seek yet.
    property bool owesPicture: false

    readonly property real frameWidth: Math.min(width - 2 * inset, (maximumHeight - 2 * inset) * 16 / 9)

    implicitHeight: Math.min(maximumHeight, (width - 2 * inset) * 9 / 16 + 2 * inset)

    function leave() {
        if (root.pausesOnDisappear && root.player)
            root.player.pause();
    }
    // Shows the picture here, wherever it showed before: the preview the user plays from.
    function takePicture() {
        if (!root.player)
            return;
        if (!output.item)
            output.item = PreviewOutputs.take(output);
        if (!output.item || root.player.videoOutput === output.item)
            return;
        root.player.videoOutput = output.item;
        root.redraw();
    }
    // A player is given its sound when it first plays from a preview: opening the sound device loads
    // the sound system's libraries on this thread, tens of milliseconds a review need not wait for
    // each time it is shown. The sound goes with the player.
    function takeSound() {
        if (root.player && !root.player.audioOutput)
            root.player.audioOutput = sound.createObject(root.player);
    }
    Component {
        id: sound
        AudioOutput {
        }
    }
    // A paused player sends no frame to a new output by itself, and a seek to where it stands is no
    // seek: a seek a millisecond on draws the picture it stands on, or the output stays blank until
    // playing starts. A player still loading its source ignores a seek, though its first picture
    // may already have gone to the output it had: this output is drawn once the player can seek.
    // A stopped player shows no picture at all: a clip loaded and never played stands paused at its
    // start, so that its first picture shows. Pausing it draws that picture by itself; a seek then
    // would hold this thread until the clip has loaded that far.
    function redraw() {
        root.owesPicture = false;
        if (!root.player || root.player.videoOutput !== output.item)
            return;
        if (root.player.playbackState === MediaPlayer.StoppedState && root.player.mediaStatus === MediaPlayer.LoadedMedia) {
            root.player.pause();
            return;
        }
        if (root.player.playbackState !== MediaPlayer.PausedState)
            return;
        if (!root.player.seekable) {
            root.owesPicture = true;
            return;
        }
        // The linter of Qt 6.4 knows no type of a 64-bit position.
        root.player.setPosition(root.player.position + 1); // qmllint disable type
    }
    // Shows the picture here when this preview is shown and no other visible output has it.
    function claim() {
        if (!root.player || !root.visible)
            return;
        const current = root.player.videoOutput;
        if (current !== null && current === output.item)
            return;
        const shown = current as Item;
        if (!root.takesPicture && shown !== null && shown.visible)
            return;
        root.takePicture();
    }
    // On the next turn of the event loop: the previews made together decide one after another, and
    // the output's graphics context is made outside the pass that builds the page.
    // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
    onVisibleChanged: visible ? Qt.callLater(root.claim) : leave() // qmllint disable type
    Component.onCompleted: Qt.callLater(root.claim) // qmllint disable type
    Component.onDestruction: {
        leave();
        if (root.player && output.item && root.player.videoOutput === output.item)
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

        // Holds the output once the preview shows the picture.
        Item {
            id: output
            objectName: "previewOutput"
            property Item item: null
            anchors.fill: parent
        }

        Spinner {
            objectName: "previewLoading"
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: root.isLoading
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
                onClicked: {
                    if (root.player.playbackState === MediaPlayer.PlayingState) {
                        root.player.pause();
                    } else {
                        root.takePicture();
                        root.takeSound();
                        root.player.play();
                    }
                }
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

    // Takes the picture back when the output that had it lets it go or is hidden; an output lets it
    // go before it is destroyed (above), as the player's decoding threads must never deliver into a
    // freed one.
    Connections {
        target: root.player
        function onVideoOutputChanged() {
            if (root.player.videoOutput === null)
                Qt.callLater(root.claim); // qmllint disable type
        }
        function onSeekableChanged() {
            if (root.owesPicture)
                root.redraw();
        }
        function onMediaStatusChanged() {
            if (root.player.mediaStatus === MediaPlayer.LoadedMedia)
                root.redraw();
        }
    }
    Connections {
        target: root.player && root.player.videoOutput !== output.item ? root.player.videoOutput : null
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            Qt.callLater(root.claim); // qmllint disable type
        }
    }
}
