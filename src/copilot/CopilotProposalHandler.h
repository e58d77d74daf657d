#pragma once

#include "copilot/CopilotProposal.h"
#include "copilot/CopilotProposalApplication.h"
#include "preferences/Settings.h"
#include "support/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::copilot {

// What becomes of the proposals the Copilot finds in answers: under an autonomy level that acts
// by itself a proposal is applied at once and noted in the chat, otherwise it waits for the
// card's accept or dismiss. It keeps the waiting proposal, the confirmation of the last one
// applied and whether one is being applied; a voice turn's proposal waits for those of earlier
// voice turns. While an automatic cut run holds the edit folder a proposal stays waiting.
//
// The Copilot model owns one; its work lives as long as the owner does. GUI thread only.
class CopilotProposalHandler : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QString editDir;
        // The autonomy level; none is the standard level.
        QPointer<preferences::Settings> settings;
        CopilotProposalApplication::Targets targets;
        // Adds a note to the chat.
        std::function<void(const QString &)> note;
        // Starts the publish phase a proposal asks for; true when it started.
        std::function<bool()> startPublishPhase;
        // Whether a voice turn's proposal may still be acted on when its turn comes.
        std::function<bool()> voiceContextAllowed;
    };

    CopilotProposalHandler(Setup setup, QObject *owner);
    ~CopilotProposalHandler() override;

    // A proposal found in an answer (none clears the waiting one).
    QCoro::Task<> handle(std::optional<CopilotProposal> proposal);
    // A proposal found in a voice turn: handled once the earlier voice turns' ones are done.
    void handleVoiceProposal(const CopilotProposal &proposal);
    // Drops the voice proposal in flight.
    void stopVoiceProposal();

    // Applies a proposal (unless one is being applied).
    QCoro::Task<> accept(CopilotProposal proposal);
    void acceptPending();
    void dismiss() { setPending(std::nullopt); }
    void clearConfirmation() { setResult(std::nullopt); }
    // Why the edit folder takes no proposal now; empty when it does.
    [[nodiscard]] QString refusal() const;

    [[nodiscard]] const std::optional<CopilotProposal> &pending() const { return m_pending; }
    // The card's form of the waiting proposal; empty for none.
    [[nodiscard]] QVariantMap pendingMap() const;
    void setPending(const std::optional<CopilotProposal> &proposal);
    [[nodiscard]] const std::optional<QString> &result() const { return m_result; }
    [[nodiscard]] bool isExecuting() const { return m_isExecuting; }

Q_SIGNALS:
    void pendingChanged();
    void resultChanged();
    void isExecutingChanged();

private:
    void setResult(const std::optional<QString> &result);
    void setExecuting(bool executing);

    Setup m_setup;
    std::optional<CopilotProposal> m_pending;
    std::optional<QString> m_result;
    bool m_isExecuting = false;
    // Counts applications that got past the write gate.
    quint64 m_applications = 0;
    std::optional<support::CancellationToken> m_voiceTask;
    // Fired when the last voice proposal's task has ended; the next one waits for it.
    std::optional<support::CancellationToken> m_voiceEnd;
};

} // namespace lumvarde::copilot
