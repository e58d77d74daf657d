import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.App
import Lumvarde.Ui

// The question before quitting while work runs. The first button keeps everything running;
// only the second cancels the work and quits. Escape counts as the first.
Dialog {
    id: root

    required property AppDelegate delegate

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(440, parent ? parent.width - 2 * Brand.spacing.xl : 440)
    title: delegate.quitQuestionTitle
    padding: Brand.spacing.wide
    topPadding: Brand.spacing.snug

    background: Rectangle {
        color: Brand.color.surface
        radius: Brand.radius.md
        border.width: 1
        border.color: Brand.color.border
    }

    header: Text {
        objectName: "quitQuestionTitle"
        text: root.title
        leftPadding: Brand.spacing.wide
        rightPadding: Brand.spacing.wide
        topPadding: Brand.spacing.wide
        font.pixelSize: Brand.type.headline
        font.weight: Font.DemiBold
        color: Brand.color.ink
        wrapMode: Text.WordWrap
    }

    onRejected: root.delegate.answerQuitQuestion(0)
    // Made when the question is first asked: it opens at once.
    Component.onCompleted: if (root.delegate.quitQuestionShown)
        root.open()

    Connections {
        target: root.delegate
        function onQuitQuestionChanged() {
            if (root.delegate.quitQuestionShown)
                root.open();
            else
                root.close();
        }
    }

    contentItem: RowLayout {
        spacing: Brand.spacing.md
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle.fill"
            size: 28
            color: Brand.color.accent
        }
        Text {
            objectName: "quitQuestionText"
            Layout.fillWidth: true
            text: root.delegate.quitQuestionText
            wrapMode: Text.WordWrap
            font.pixelSize: Brand.type.body
            color: Brand.color.ink
        }
    }

    footer: DialogButtonBox {
        padding: Brand.spacing.snug
        background: null
        Button {
            objectName: "keepRunning"
            text: root.delegate.terminationAlertButtons[0]
            highlighted: true
            focus: true
            onClicked: root.delegate.answerQuitQuestion(0)
        }
        Button {
            objectName: "cancelAndQuit"
            text: root.delegate.terminationAlertButtons[1]
            onClicked: root.delegate.answerQuitQuestion(1)
        }
    }
}
