import QtQuick
import QtQuick.Layouts
import Lumvarde.Guards
import Lumvarde.Review

// The approval step's body while nobody gives a fuller one: the approve bar.
ApproveBar {
    required property ReviewScreenModel screen
    model: screen.approveModel
}
