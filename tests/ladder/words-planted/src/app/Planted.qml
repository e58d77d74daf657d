import QtQuick

Text {
    // Show in Finder
    text: qsTr("Show in Finder")
    property string step: qsTr("Writing EDL…")
    property string discarded: qsTr("Change discarded: EDL unchanged")
    property string overlays: qsTr("Placeholder for now. Derivation from EDL/series to follow.")
    property string provider: qsTr("Brain provider")
    property string judges: qsTr("Which AI Brain judges the cut")
    property string optional: qsTr("For the optional AI brain. Install these only if you want it.")
    property string check: qsTr("Check slugs")
    property string heading: qsTr("BRAIN CLIS (OPTIONAL)")
}
