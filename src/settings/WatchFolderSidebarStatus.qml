import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Settings

// The strip at the foot of the project sidebar while the watch folder is watched or waited for;
// nothing at all while watching is off.
Rectangle {
    id: root

    required property WatchFolderModel model

    objectName: "library.watchFolderStatus"
    visible: root.model.stripShown
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    color: Brand.color.background

    Accessible.role: Accessible.StaticText
    Accessible.name: root.model.statusLine

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Brand.spacing.md
        anchors.rightMargin: Brand.spacing.md
        anchors.topMargin: Brand.spacing.sm
        anchors.bottomMargin: Brand.spacing.sm
        spacing: Brand.spacing.xs
        SymbolIcon {
            objectName: "watchFolderSymbol"
            name: root.model.unreachable ? "exclamationmark.triangle" : "eye"
            size: 12
            lineWidth: 1.5
            color: root.model.unreachable ? Brand.color.cut : Brand.color.secondary
            Accessible.ignored: true
            Layout.alignment: Qt.AlignVCenter
        }
        WatchFolderStatusText {
            model: root.model
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }
}
