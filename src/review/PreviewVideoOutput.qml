import QtQuick
import QtMultimedia

// The output a preview shows its player's picture in, filling the place the preview gives it.
// Made through PreviewOutputs, which may make it ahead.
VideoOutput {
    anchors.fill: parent
    fillMode: VideoOutput.PreserveAspectFit
}
