import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sheet in which the user searches one project's footage: the visual search view over the
// presentation's own model, never smaller than 520 × 460.
Item {
    id: root
    // A VisualSearchSheet, made for this presentation only.
    required property var sheet
    property string title: ""
    signal closeRequested

    readonly property int minimumWidth: 520
    readonly property int minimumHeight: 460
    implicitWidth: Math.max(minimumWidth, view.implicitWidth)
    implicitHeight: Math.max(minimumHeight, header.implicitHeight + view.implicitHeight + footer.implicitHeight)
    width: Math.max(minimumWidth, implicitWidth)
    height: Math.max(minimumHeight, implicitHeight)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            id: header
            objectName: "visualSearchTitle"
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.bottomMargin: 0
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: 17
            //: Title of the visual search sheet; %1 is the project's name
            text: root.title.length > 0 ? qsTr("Visual search – %1").arg(root.title) : qsTr("Visual search")
        }

        VisualSearchView {
            id: view
            objectName: "visualSearchView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: root.sheet ? root.sheet.searchModel : null
        }

        RowLayout {
            id: footer
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 0
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "closeVisualSearch"
                //: Closes the visual search sheet
                text: qsTr("Close")
                onClicked: root.closeRequested()
            }
        }
    }

    Component.onCompleted: if (sheet)
        sheet.start()
}
