import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumvarde.Assistant

// Asks whether assistant data may go to one destination. Shown while the model holds a
// destination; Allow and Cancel (or OK for an unusable address) close it.
Dialog {
    id: dialog

    required property DestinationConsentAlertModel alert

    objectName: "destinationConsentAlert"
    modal: true
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 24 : 460)
    title: alert.title
    visible: alert.presented
    closePolicy: Popup.CloseOnEscape

    onClosed: alert.dismiss()

    contentItem: Label {
        objectName: "consentMessage"
        text: dialog.alert.message
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "consentAllowButton"
            visible: !dialog.alert.unusable
            text: qsTr("Allow")
            // The roles come from a type the linter of Qt 6.4 does not see on DialogButtonBox.
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            onClicked: dialog.alert.allow()
        }
        Button {
            objectName: "consentCancelButton"
            text: dialog.alert.unusable ? qsTr("OK") : qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            onClicked: dialog.alert.cancel()
        }
    }
}
