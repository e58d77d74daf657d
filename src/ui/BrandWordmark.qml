import QtQuick
import Lumvarde.Ui
import QtQuick.Layouts

// The brand lockup: the role line with the cut-point dot, and the claim under it.
ColumnLayout {
    id: root

    property bool animateAccent: false
    property bool accentVisible: false

    spacing: Brand.spacing.xs
    Accessible.role: Accessible.StaticText
    Accessible.name: Brand.strings.spokenTagline

    RowLayout {
        spacing: Brand.spacing.xs
        Text {
            text: Brand.strings.roleLine
            font.family: Brand.displayFontName
            font.pixelSize: Brand.type.largeTitle
            font.weight: Font.Bold
            color: Brand.color.ink
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 21
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        Rectangle {
            objectName: "accentDot"
            width: 7
            height: 7
            radius: 3.5
            color: Brand.color.accent
            opacity: root.accentVisible ? 1 : 0
            Behavior on opacity  {
                enabled: root.animateAccent && !Brand.reduceMotion
                NumberAnimation {
                    duration: 350
                    easing.type: Easing.InQuad
                }
            }
        }
    }

    Text {
        text: Brand.strings.claim
        font.pixelSize: Brand.type.body
        font.weight: Font.Medium
        color: Brand.color.secondary
        maximumLineCount: 2
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Timer {
        id: reveal
        interval: 150
        onTriggered: root.accentVisible = true
    }

    Component.onCompleted: {
        if (!animateAccent || Brand.reduceMotion)
            accentVisible = true;
        else
            reveal.start();
    }
}
