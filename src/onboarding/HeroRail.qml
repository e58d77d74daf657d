import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui

// The fixed left column of the first-run gate: the cut-point glyph, the wordmark, the role line
// and the claim midway down, the author at the foot, and the film seam along the trailing edge.
Item {
    id: root

    property bool appeared: false

    implicitWidth: 364
    opacity: appeared ? 1 : 0
    transform: Translate {
        x: root.appeared ? 0 : -12
    }
    Behavior on opacity  {
        enabled: !Brand.reduceMotion
        NumberAnimation {
            duration: 500
            easing.type: Easing.OutQuad
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Brand.spacing.xl
        spacing: 0

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 24
        }
        CutPointGlyph {
            objectName: "heroGlyph"
            glyphHeight: 72
        }
        Item {
            Layout.preferredHeight: 24
        }
        RowLayout {
            objectName: "wordmark"
            spacing: Brand.spacing.xs
            Accessible.role: Accessible.StaticText
            Accessible.name: Brand.strings.productName
            Text {
                text: Brand.strings.productName
                font.family: Brand.displayFontName
                font.pixelSize: 34
                font.weight: Font.Bold
                color: Brand.color.ink
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 24
                Layout.maximumWidth: 284
                Accessible.ignored: true
            }
            Rectangle {
                Layout.alignment: Qt.AlignBaseline
                width: 7
                height: 7
                radius: 3.5
                color: Brand.color.accent
                Accessible.ignored: true
            }
        }
        Text {
            Layout.topMargin: Brand.spacing.md
            Layout.fillWidth: true
            text: Brand.strings.roleLine
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Brand.color.ink
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "heroClaim"
            Layout.topMargin: Brand.spacing.xs
            Layout.fillWidth: true
            text: Brand.strings.claim
            font.pixelSize: Brand.type.body
            color: Brand.color.secondary
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 24
        }
        Text {
            Layout.fillWidth: true
            text: Brand.strings.author
            font.pixelSize: Brand.type.caption
            color: Brand.color.secondary
            wrapMode: Text.Wrap
        }
    }

    FilmSeam {
        objectName: "filmSeam"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 6
    }
}
