#pragma once

#include "readiness/ReadinessTypes.h"

#include <QString>

#include <functional>

namespace lumvarde::readiness {

// Where a readiness fix goes in the main window: the readiness operations, and the request of a
// settings tab with the window that takes it. The application binds them to its readiness model,
// its store and its settings window.
struct ReadinessFixRoutes
{
    std::function<void()> checkDisk;
    // Checks everything again, the preflight included; returns at once.
    std::function<void()> retry;
    std::function<void()> downloadSpeechModel;
    std::function<QString()> requestedSettingsTab;
    std::function<void(const QString &tab)> requestSettingsTab;
    // Brings the settings window forward; it reads and clears the request.
    std::function<void()> openSettings;
};

// The settings tab a fix leads to ("brain", "accounts"); empty for the fixes the readiness model
// carries out itself.
[[nodiscard]] QString settingsTabFor(const FixAction &fix);

// Carries one fix out: measures the disk again, checks everything again or starts the speech-model
// download without opening any window; every other fix asks for its settings tab (only when that
// is not already the request) and brings the settings window forward, each time.
void performReadinessFix(const FixAction &fix, const ReadinessFixRoutes &routes);

} // namespace lumvarde::readiness
