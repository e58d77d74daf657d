#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "preferences/Settings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lumvarde::copilot {

// The consent card of the Copilot's chat: the destination it asks the user to allow (none while
// it asks about nothing) and whether it asks for the publishing copy rather than the chat. An
// allowance is recorded only for the destination due at that moment, so a card left standing
// while the assistant changed never allows the new one. Notifies only on a real change.
//
// The Copilot model owns one. GUI thread only.
class CopilotConsentCard : public QObject
{
    Q_OBJECT

public:
    explicit CopilotConsentCard(QObject *owner);

    [[nodiscard]] const std::optional<assistant::AssistantDestination> &destination() const
    {
        return m_destination;
    }
    [[nodiscard]] bool isPublish() const { return m_isPublish; }
    [[nodiscard]] QString provider() const { return m_destination ? m_destination->provider : QString(); }
    [[nodiscard]] QString origin() const { return m_destination ? m_destination->origin : QString(); }
    // The destination's label, else `otherwise`.
    [[nodiscard]] QString label(const QString &otherwise) const;

    void show(const std::optional<assistant::AssistantDestination> &destination, bool isPublish);
    // The user allowed the card's destination: recorded (with whether frames may go along) when it
    // is the one `due` now and the settings took it.
    [[nodiscard]] bool grant(const std::optional<assistant::AssistantDestination> &due,
                             preferences::Settings *settings, bool sendFrames);
    // The card's destination is the one `due` now and allowed by the permissions meanwhile.
    [[nodiscard]] bool settled(const assistant::AssistantDestination &due,
                               const assistant::AssistantPermissions *permissions) const;

Q_SIGNALS:
    void changed();

private:
    std::optional<assistant::AssistantDestination> m_destination;
    bool m_isPublish = false;
};

} // namespace lumvarde::copilot
