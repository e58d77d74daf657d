#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "assistant/BrainProvider.h"
#include "copilot/CopilotHeaderName.h"
#include "preferences/Settings.h"
#include "readiness/AssistantFallback.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::copilot {

// Who the Copilot talks to: the assistant chosen now (the live choice, else the one the review
// screen was built with), the other assistant a conversation was opened with while the chosen
// one was not ready, and the names the panel shows for them. It answers where sends go now and
// whether a provider still waits for the user's consent; what the chat does about it is the
// chat's own business.
//
// The Copilot model owns one. GUI thread only.
class CopilotRoute : public QObject
{
    Q_OBJECT

public:
    using Provider = std::shared_ptr<const assistant::BrainProvider>;
    using Fallback = readiness::AssistantFallback::Resolution;

    struct Setup
    {
        // The assistant chosen when the review screen was built.
        Provider provider;
        // Asked on every use for the assistant chosen now; wins over `provider` when set.
        std::function<Provider()> liveProvider;
        QPointer<preferences::Settings> settings;
        QPointer<assistant::AssistantPermissions> permissions;
    };
    // Where the next send goes: to the conversation's fallback while it holds, else to `provider`.
    struct Next
    {
        Provider provider;
        std::optional<Fallback> fallback;
    };

    CopilotRoute(Setup setup, QObject *owner);

    // The assistant chosen now, leaving the names as they are.
    [[nodiscard]] Provider chosen() const;
    // The assistant chosen now; the names follow it (or the conversation's fallback while it holds).
    [[nodiscard]] Provider current();
    // The conversation's fallback while it still holds, else the assistant chosen now. A fallback
    // that no longer holds is dropped (fallbackDropped).
    [[nodiscard]] Next next();
    // Where sends go now: the fallback's current destination, else the current provider's.
    [[nodiscard]] std::optional<assistant::AssistantDestination>
    expectedDestination(const std::optional<Fallback> &fallback);
    // The provider id whose consent `provider` still waits for; none on this computer or allowed.
    [[nodiscard]] std::optional<QString> awaitingConsent(const assistant::BrainProvider &provider) const;

    [[nodiscard]] const std::optional<Fallback> &conversationFallback() const { return m_fallback; }
    void setConversationFallback(const std::optional<Fallback> &fallback) { m_fallback = fallback; }

    [[nodiscard]] const QString &providerName() const { return m_providerName; }
    [[nodiscard]] const QString &headerName() const { return m_headerName->text(); }
    // The name an answer of `provider` is signed with, as the header names it.
    [[nodiscard]] QString answerName(const Provider &provider) const
    {
        return m_headerName->nameOf(provider);
    }

Q_SIGNALS:
    void providerNameChanged();
    void headerNameChanged();
    void fallbackDropped();

private:
    // The conversation's fallback holds: the settings still select what it stood in for.
    [[nodiscard]] bool fallbackHolds() const;

    Setup m_setup;
    std::optional<Fallback> m_fallback;
    QString m_providerName;
    CopilotHeaderName *m_headerName;
};

} // namespace lumvarde::copilot
