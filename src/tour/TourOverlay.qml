import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Lumvarde.Ui
import Lumvarde.Tour

// Draws the current step of the tour over the whole window: a dim layer with a rounded hole and a
// ring around the spotlighted place and a callout card beside it, or one larger centred card for
// the opening and closing steps. Without a current step it draws nothing and takes no clicks.
FocusScope {
    id: overlay

    required property TourController tour

    readonly property var step: tour ? tour.currentStep : ({})
    readonly property bool showing: step.kind !== undefined
    readonly property bool isSpotlight: step.kind === TourStepKind.Spotlight
    // Read the step and anchorRevision so that every step change and anchor move redraws it.
    readonly property rect spotlight: {
        overlay.step;
        overlay.tour?.anchorRevision;
        overlay.width;
        overlay.height;
        return overlay.showing && overlay.tour ? overlay.tour.spotlightRect(overlay) : Qt.rect(0, 0, -1, -1);
    }
    readonly property bool hasSpotlight: isSpotlight && spotlight.width > 0
    readonly property point calloutCenter: !overlay.tour ? Qt.point(0, 0) : overlay.tour.calloutCenter(hasSpotlight ? spotlight : Qt.rect(0, 0, -1, -1), width, height)

    // The whole overlay, less a rounded hole where the spotlight is.
    readonly property string scrimPath: {
        const w = width, h = height;
        let path = "M 0 0 L " + w + " 0 L " + w + " " + h + " L 0 " + h + " Z";
        if (!hasSpotlight)
            return path;
        const s = spotlight;
        const r = Math.min(6, s.width / 2, s.height / 2);
        const right = s.x + s.width, bottom = s.y + s.height;
        return path + " M " + (s.x + r) + " " + s.y + " L " + (right - r) + " " + s.y + " A " + r + " " + r + " 0 0 1 " + right + " " + (s.y + r) + " L " + right + " " + (bottom - r) + " A " + r + " " + r + " 0 0 1 " + (right - r) + " " + bottom + " L " + (s.x + r) + " " + bottom + " A " + r + " " + r + " 0 0 1 " + s.x + " " + (bottom - r) + " L " + s.x + " " + (s.y + r) + " A " + r + " " + r + " 0 0 1 " + (s.x + r) + " " + s.y + " Z";
    }

    visible: showing || fade.running
    opacity: showing ? 1 : 0
    Behavior on opacity  {
        enabled: !Brand.reduceMotion
        NumberAnimation {
            id: fade
            duration: 180
            easing.type: Easing.InOutQuad
        }
    }
    z: 1000

    // Anchors of this window find the controller through the window.
    function attach() {
        if (overlay.tour && overlay.Window.window)
            overlay.tour.attachToWindow(overlay.Window.window);
    }
    Component.onCompleted: overlay.attach()
    Window.onWindowChanged: overlay.attach()
    onTourChanged: overlay.attach()
    onShowingChanged: if (showing)
        overlay.forceActiveFocus()

    Keys.onEscapePressed: {
        if (overlay.step.kind !== TourStepKind.Outro)
            overlay.tour.end();
    }
    Keys.onReturnPressed: overlay.step.kind === TourStepKind.Outro ? overlay.tour.finish() : overlay.tour.advance()
    Keys.onEnterPressed: overlay.step.kind === TourStepKind.Outro ? overlay.tour.finish() : overlay.tour.advance()

    // The dim layer; its hole takes clicks too.
    Shape {
        id: scrim
        objectName: "tourScrim"
        anchors.fill: parent
        visible: overlay.showing
        ShapePath {
            fillColor: Qt.rgba(0, 0, 0, 0.6)
            strokeWidth: -1
            fillRule: ShapePath.OddEvenFill
            PathSvg {
                path: overlay.scrimPath
            }
        }
    }
    MouseArea {
        objectName: "tourScrimClicks"
        anchors.fill: parent
        enabled: overlay.showing
        acceptedButtons: Qt.AllButtons
        onClicked: if (overlay.isSpotlight)
            overlay.tour.end()
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "tourRing"
        visible: overlay.hasSpotlight
        x: overlay.spotlight.x
        y: overlay.spotlight.y
        width: overlay.spotlight.width
        height: overlay.spotlight.height
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: Brand.color.accent
    }

    component CardBackground: Rectangle {
        color: Brand.color.surface
        border.width: 1
        border.color: Brand.color.border
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: Brand.spacing.sm
            anchors.bottomMargin: -8
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.12)
        }
    }

    // The callout of a spotlight step.
    Item {
        objectName: "tourCallout"
        visible: overlay.isSpotlight
        x: overlay.calloutCenter.x - width / 2
        y: overlay.calloutCenter.y - height / 2
        width: 320
        height: calloutColumn.implicitHeight + 48
        CardBackground {
            anchors.fill: parent
            radius: 10
        }
        MouseArea {
            anchors.fill: parent
        } // clicks on the card never reach the dim layer
        ColumnLayout {
            id: calloutColumn
            anchors.fill: parent
            anchors.margins: Brand.spacing.lg
            spacing: Brand.spacing.sm
            Text {
                objectName: "tourProgress"
                text: overlay.tour?.progressText ?? ""
                font.pixelSize: Brand.type.caption
                font.weight: Font.Medium
                color: Brand.color.secondary
            }
            Text {
                objectName: "tourCalloutTitle"
                Layout.fillWidth: true
                text: overlay.step.title ?? ""
                wrapMode: Text.WordWrap
                font.pixelSize: Brand.type.headline
                font.weight: Font.DemiBold
                color: Brand.color.ink
            }
            Text {
                Layout.fillWidth: true
                text: overlay.step.instruction ?? ""
                wrapMode: Text.WordWrap
                font.pixelSize: Brand.type.body
                color: Brand.color.secondary
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Brand.spacing.xs
                spacing: Brand.spacing.sm
                Button {
                    objectName: "tourSkip"
                    text: qsTr("Skip")
                    onClicked: overlay.tour.end()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "tourBack"
                    text: qsTr("Back")
                    onClicked: overlay.tour.back()
                }
                PrimaryButton {
                    objectName: "tourNext"
                    text: qsTr("Next")
                    onClicked: overlay.tour.advance()
                }
            }
        }
    }

    // The opening and closing cards.
    Item {
        objectName: "tourBookend"
        visible: overlay.showing && !overlay.isSpotlight
        anchors.centerIn: parent
        width: Math.min(560, overlay.width - 2 * 40)
        height: bookendColumn.implicitHeight + 80
        CardBackground {
            anchors.fill: parent
            radius: 16
            opacity: 0.97
        }
        MouseArea {
            anchors.fill: parent
        }
        ColumnLayout {
            id: bookendColumn
            anchors.fill: parent
            anchors.margins: Brand.spacing.xl
            spacing: Brand.spacing.lg
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Brand.spacing.sm
                Text {
                    objectName: "tourBookendTitle"
                    Layout.fillWidth: true
                    text: overlay.step.title ?? ""
                    wrapMode: Text.WordWrap
                    font.family: Brand.displayFontName
                    font.pixelSize: overlay.step.kind === TourStepKind.Intro ? 28 : 24
                    font.bold: true
                    color: Brand.color.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: overlay.step.instruction ?? ""
                    wrapMode: Text.WordWrap
                    font.pixelSize: Brand.type.callout
                    color: Brand.color.secondary
                }
            }
            Rectangle {
                objectName: "tourHero"
                visible: overlay.step.kind === TourStepKind.Intro
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(180, heroSteps.implicitHeight + 2 * Brand.spacing.lg)
                radius: 10
                color: Brand.color.surface
                border.width: 1
                border.color: Brand.color.border
                // What the tour will show, in order.
                ColumnLayout {
                    id: heroSteps
                    objectName: "tourHeroSteps"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: Brand.spacing.lg
                    spacing: Brand.spacing.sm
                    Repeater {
                        model: overlay.tour ? overlay.tour.spotlightTitles : []
                        RowLayout {
                            id: heroStep
                            required property int index
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: Brand.spacing.sm
                            Rectangle {
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                radius: 12
                                color: Brand.color.accent
                                Text {
                                    anchors.centerIn: parent
                                    text: heroStep.index + 1
                                    font.pixelSize: Brand.type.caption
                                    font.weight: Font.DemiBold
                                    color: Brand.color.accentForeground
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                text: heroStep.modelData
                                font.pixelSize: Brand.type.body
                                font.weight: Font.Medium
                                color: Brand.color.ink
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: overlay.step.kind === TourStepKind.Intro ? 8 : 0
                spacing: Brand.spacing.sm
                Button {
                    objectName: "tourIntroSkip"
                    visible: overlay.step.kind === TourStepKind.Intro
                    text: qsTr("Skip")
                    onClicked: overlay.tour.end()
                }
                Item {
                    Layout.fillWidth: true
                }
                PrimaryButton {
                    objectName: "tourIntroNext"
                    visible: overlay.step.kind === TourStepKind.Intro
                    text: qsTr("Next")
                    onClicked: overlay.tour.advance()
                }
                PrimaryButton {
                    objectName: "tourOutroDone"
                    visible: overlay.step.kind === TourStepKind.Outro
                    text: qsTr("Let’s go")
                    onClicked: overlay.tour.finish()
                }
            }
        }
    }
}
