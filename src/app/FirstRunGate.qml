import QtQuick
import Lumvarde.App
import Lumvarde.Onboarding

// The first-run gate over its models. A file of its own, which the main window names only while
// set-up is not done, so a set-up application never reads the gate's views.
OnboardingGateView {
    id: root

    required property LumvardeApp app

    objectName: "onboardingGate"
    gate: root.app.makeOnboardingGate()
    clientSecretPicker: root.app.makeClientSecretPicker()
}
