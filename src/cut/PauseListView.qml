import QtQuick
import Lumvarde.Cut

// A list of the pause panel's pauses. Its header and delegates are components that cannot see the
// panel's ids, so the list carries what they need and they reach it through `ListView.view`.
ListView {
    required property PauseAdjustPresenter presenter
    // The source video file, for the keyframe tiles; none shows empty tiles.
    property string source: ""

    signal seek(real seconds)
}
