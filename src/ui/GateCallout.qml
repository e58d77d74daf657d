import QtQuick
import Lumvarde.Ui
import QtQuick.Controls
import QtQuick.Layouts

// Stands beside an action that cannot run yet: why, with a lock, and optionally a link-like
// button to what unblocks it. No background and no spacer: the caller places and sizes the row.
RowLayout {
    id: callout

    required property string reason
    property string actionLabel
    // Whether somebody handles `triggered`; without it the callout shows only the reason.
    property bool hasAction: false
    //: Accessibility hint for the gate action button
    property string actionAccessibilityHint: qsTr("jumps to approval")
    // At most this many lines of reason; 0 or less means unlimited.
    property int lineLimit: 2

    signal triggered

    spacing: Brand.spacing.sm

    SymbolIcon {
        Layout.alignment: Qt.AlignVCenter
        name: "lock.fill"
        size: 11
        lineWidth: 1.5
        color: Brand.color.secondary
    }
    Text {
        objectName: "calloutReason"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: callout.reason
        wrapMode: Text.WordWrap
        maximumLineCount: Guidance.calloutMaximumLines(callout.lineLimit)
        elide: Text.ElideRight
        font.pixelSize: Brand.type.caption
        color: Brand.color.secondary
    }
    Button {
        id: actionButton
        objectName: "calloutAction"
        Layout.alignment: Qt.AlignVCenter
        visible: Guidance.calloutOffersAction(callout.actionLabel, callout.hasAction)
        flat: true
        padding: 0
        background: null
        contentItem: Text {
            text: callout.actionLabel
            font.pixelSize: Brand.type.caption
            font.weight: Font.Medium
            font.underline: true
            color: Brand.color.accentText
        }
        text: callout.actionLabel
        Accessible.name: Guidance.calloutActionName(callout.actionLabel, callout.actionAccessibilityHint)
        onClicked: callout.triggered()
        FocusRing {
        }
    }
}
