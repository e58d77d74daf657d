import QtQuick

Text {
    // Show in Finder
    text: qsTr("Show in Finder")
    property string step: qsTr("Writing EDL…")
}
