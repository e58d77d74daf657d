#pragma once

#include "assistant/AssistantPermissions.h"

#include <QPointer>
#include <QUuid>

namespace lumvarde::preferences {

class Settings;

// The assistant permissions as the settings keep them: the consent list, the frame permission and
// the selected assistant. Emits changed() after every change the settings announce to their
// permission observers, so gated runs re-check themselves. Does not own the settings; lives on
// the GUI thread with them.
class SettingsAssistantPermissions : public assistant::AssistantPermissions
{
    Q_OBJECT

public:
    explicit SettingsAssistantPermissions(Settings *settings, QObject *parent = nullptr);
    ~SettingsAssistantPermissions() override;

    [[nodiscard]] bool hasConsent(const assistant::AssistantDestination &destination) const override;
    [[nodiscard]] QList<assistant::AssistantDestination> allowedDestinations() const override;
    [[nodiscard]] bool sendsFrames() const override;
    [[nodiscard]] assistant::AssistantDestination selectedDestination() const override;
    [[nodiscard]] QString thumbnailProvider() const override;
    bool grantConsent(const assistant::AssistantDestination &destination) override;
    void withdrawConsent(const assistant::AssistantDestination &destination) override;

private:
    QPointer<Settings> m_settings;
    QUuid m_observer;
};

} // namespace lumvarde::preferences
