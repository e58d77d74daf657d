import QtQuick
import QtQuick.Layouts
import Lumvarde.Ui
import Lumvarde.Publish

// The review's publish step: the card "Publish" holding the YouTube assets panel, a divider and
// the upload form. When the panel has produced youtube.md, the form takes its copy.
PublishSectionCard {
    id: root

    // The project's YouTubeAssetsModel and PublishModel.
    required property YouTubeAssetsModel assetsModel
    required property PublishModel publishModel
    // The application's settings: the connected channels.
    property var settings: null
    // Whether the cut on disk carries an approval.
    property bool isApproved: false
    // Whether somebody handles jumpToApprove.
    property bool hasJumpToApprove: false

    signal jumpToApprove

    YouTubeAssetsView {
        objectName: "assetsPanel"
        Layout.fillWidth: true
        model: root.assetsModel
        isApproved: root.isApproved
        hasJumpToApprove: root.hasJumpToApprove
        onJumpToApprove: root.jumpToApprove()
        onProduced: root.publishModel.reloadCopyFromYoutubeMD()
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Brand.color.border
    }
    PublishView {
        objectName: "form"
        Layout.fillWidth: true
        model: root.publishModel
        settings: root.settings
        isApproved: root.isApproved
        hasJumpToApprove: root.hasJumpToApprove
        onJumpToApprove: root.jumpToApprove()
    }
}
