import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Review

// The guide that comes with the first automatic cut, embedded in a scrolling container: it
// reports how much of its checkbox row is in view, so that only a real sighting counts as seen.
ColumnLayout {
    id: root

    required property FirstAutoCutGuideModel guide
    // The scrolling container the guide lies in; without one the row counts as fully in view.
    property Flickable flickable

    spacing: Brand.spacing.xs

    function report() {
        // The guide goes with its project before the view does.
        if (!root.guide)
            return;
        if (!root.visible) {
            root.guide.hidden();
            return;
        }
        if (!root.flickable) {
            root.guide.checkboxVisibility(1);
            return;
        }
        const row = checkboxRow.mapToItem(root.flickable, 0, 0, checkboxRow.width, checkboxRow.height);
        root.guide.checkboxGeometry(row, Qt.rect(0, 0, root.flickable.width, root.flickable.height));
    }

    // Qt.callLater is a function; the linter of Qt 6.4 reads it as a property.
    Component.onCompleted: Qt.callLater(root.report) // qmllint disable type
    Component.onDestruction: root.guide?.hidden()
    onVisibleChanged: root.report()
    onFlickableChanged: root.report()
    Connections {
        target: root.flickable
        function onContentYChanged() {
            root.report();
        }
        function onHeightChanged() {
            root.report();
        }
        // Content above the guide that grows or shrinks moves the row without a scroll.
        function onContentHeightChanged() {
            root.report();
        }
    }

    component GuideText: Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }

    GuideText {
        objectName: "guideDuration"
        text: root.guide?.durationLine ?? ""
    }
    GuideText {
        text: root.guide?.checkLine ?? ""
    }
    GuideText {
        objectName: "guideExport"
        text: root.guide?.exportLine ?? ""
    }
    RowLayout {
        id: checkboxRow
        objectName: "guideCheckboxRow"
        Layout.topMargin: Brand.spacing.hair
        Layout.fillWidth: true
        onYChanged: root.report()
        CheckBox {
            objectName: "guideCheckbox"
            text: root.guide?.checkboxLabel ?? ""
            font.pixelSize: Brand.type.caption
            checked: root.guide?.exportWithoutStopping ?? false
            onToggled: {
                root.guide.exportWithoutStopping = checked;
                checked = Qt.binding(() => root.guide?.exportWithoutStopping ?? false);
            }
        }
    }
    GuideText {
        objectName: "guideExplanation"
        text: root.guide?.explanation ?? ""
    }
}
