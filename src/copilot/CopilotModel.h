#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"
#include "assistant/PublishCopyRoute.h"
#include "copilot/CopilotChatMemory.h"
#include "copilot/CopilotConsentCard.h"
#include "copilot/CopilotContext.h"
#include "copilot/CopilotGatedExchange.h"
#include "copilot/CopilotMessage.h"
#include "copilot/CopilotMessageListModel.h"
#include "copilot/CopilotProjectReads.h"
#include "copilot/CopilotProposal.h"
#include "copilot/CopilotProposalHandler.h"
#include "copilot/CopilotPublishModel.h"
#include "copilot/CopilotPublishPhase.h"
#include "copilot/CopilotRoute.h"
#include "cut/CutGradeModel.h"
#include "cut/PauseMapModel.h"
#include "execution/EngineClient.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "project/RedactionStand.h"
#include "readiness/AssistantFallback.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/EditFolder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::project {
class CutDocument;
struct EDL;
} // namespace lumvarde::project

namespace lumvarde::copilot {

// The Copilot chat beside one review screen: the messages, the phase the panel shows, the route
// to the assistant (with a fallback to another allowed assistant while the selected one is not
// ready), the consent card, the proposals found in answers, the turns of the realtime voice mode
// and the entry into the publish phase. The review session makes one per open project and lists
// it among its job-bearing models.
//
// Nothing leaves for an assistant before the destination is allowed: every load and turn is
// checked first and turns a missing consent into the consent card; the send gate checks each send
// again while it runs. Only the opening message carries the project overview and keyframes;
// later turns send the project line, the chat so far (messages that may quote words redacted
// since are left out) and the new question.
//
// The model keeps the chat, its phase and the load or turn in flight; the rest is its
// collaborators': CopilotRoute (who it talks to and the names shown), CopilotConsentCard,
// CopilotGatedExchange (one gated send), CopilotChatMemory (what later prompts may carry),
// CopilotProjectReads (the folder's reads), CopilotProposalHandler, CopilotPublishPhase and
// CopilotNotes (the chat's own notes).
//
// Callers: startLoad() when the panel shows, send() per user turn (false: not accepted, the text
// stays in the input), cancel() when the panel closes. Loads, turns, the voice-proposal chain and
// the publish phase run as coroutines that hold the model weakly and drop their result once
// cancelled or superseded: the load or turn in flight and the publish phase a proposal started are
// runs, whose cancel handles go down to the assistant and the engine. The model reads files only
// on worker threads.
//
// What the panel calls and the readings a test cannot reach through the chat itself are virtual:
// the panel's scene tests stand a Copilot in for it that records the presses.
//
// GUI thread only. Properties notify only on a real change.
class CopilotModel : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The review session makes the Copilot model")
    // The panel writes two moves itself: NeedsConsent → ConsentDeclined ("Don't allow") and a
    // card phase → Idle before a new load (its reopen step).
    Q_PROPERTY(Phase phase READ phaseKind WRITE setPhaseKind NOTIFY phaseChanged)
    // NeedsConsent: the provider id of the destination awaiting consent; empty otherwise.
    Q_PROPERTY(QString consentProvider READ consentProvider NOTIFY phaseChanged)
    // Degraded: the failure's user text; empty otherwise.
    Q_PROPERTY(QString degradedText READ degradedText NOTIFY phaseChanged)
    // The chat, one row per message: a message arriving is a row appended.
    Q_PROPERTY(lumvarde::copilot::CopilotMessageListModel *messages READ messageList CONSTANT)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(QString providerName READ providerName NOTIFY providerNameChanged)
    // The header's name of the assistant: the model named only once its endpoint confirmed it
    // serves that model.
    Q_PROPERTY(QString headerName READ headerName NOTIFY headerNameChanged)
    // Empty for none.
    Q_PROPERTY(QString runNote READ runNoteText NOTIFY runNoteChanged)
    Q_PROPERTY(bool hasPendingProposal READ hasPendingProposal NOTIFY pendingProposalChanged)
    // {summary, keepCutPauses: [{pauseID, keep}], hasKeepCutPauses, setGrade, hasSetGrade,
    //  resolvedGrade (the id of a preset cut level, or empty), startPublish}; empty for none.
    Q_PROPERTY(QVariantMap pendingProposal READ pendingProposalMap NOTIFY pendingProposalChanged)
    Q_PROPERTY(bool isExecutingProposal READ isExecutingProposal NOTIFY isExecutingProposalChanged)
    Q_PROPERTY(bool hasProposalResult READ hasProposalResult NOTIFY proposalResultChanged)
    Q_PROPERTY(QString proposalResult READ proposalResultText NOTIFY proposalResultChanged)
    Q_PROPERTY(
        lumvarde::copilot::CopilotPublishModel *publishModel READ publishModel NOTIFY publishModelChanged)
    Q_PROPERTY(bool hasConsentCardDestination READ hasConsentCardDestination NOTIFY consentCardChanged)
    Q_PROPERTY(QString consentCardProvider READ consentCardProvider NOTIFY consentCardChanged)
    Q_PROPERTY(QString consentCardOrigin READ consentCardOrigin NOTIFY consentCardChanged)
    Q_PROPERTY(bool consentCardIsPublish READ consentCardIsPublish NOTIFY consentCardChanged)
    // The label of the card's destination, else the provider name.
    Q_PROPERTY(QString consentDestinationLabel READ consentDestinationLabel NOTIFY consentCardChanged)
    // A user turn waits for the consent question to be settled.
    Q_PROPERTY(bool hasWaitingQuestion READ hasWaitingQuestion NOTIFY hasWaitingQuestionChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings CONSTANT)
    // The edit folder's path, for the panel's check that no other step holds the cut.
    Q_PROPERTY(QString editDir READ editDirPath CONSTANT)

public:
    enum class Phase {
        Degraded,
        NeedsConsent,
        Idle,
        Loading,
        Chatting,
        Publishing,
        NeedsAssistant,
        ConsentDeclined
    };
    Q_ENUM(Phase)

    // The phase with its value: the failure of Degraded, the provider id of NeedsConsent.
    class PhaseState
    {
    public:
        PhaseState() = default; // idle
        PhaseState(Phase kind) : m_kind(kind) {}
        [[nodiscard]] static PhaseState degraded(assistant::BrainError error);
        [[nodiscard]] static PhaseState needsConsent(QString provider);
        [[nodiscard]] Phase kind() const { return m_kind; }
        [[nodiscard]] const std::optional<assistant::BrainError> &error() const { return m_error; }
        [[nodiscard]] const QString &consentProvider() const { return m_provider; }
        // NeedsConsent, NeedsAssistant or ConsentDeclined: nothing may be sent.
        [[nodiscard]] bool blocksSending() const;
        friend bool operator==(const PhaseState &, const PhaseState &) = default;

    private:
        Phase m_kind = Phase::Idle;
        std::optional<assistant::BrainError> m_error;
        QString m_provider;
    };

    // The result of a priming attempt.
    enum class PrimeOutcome { primed, refused, failed, cancelled };

    using Provider = std::shared_ptr<const assistant::BrainProvider>;
    using ContextBuilder = CopilotProjectReads::ContextBuilder;
    using StandReader = CopilotProjectReads::StandReader;

    struct Setup
    {
        // The assistant chosen when the review screen was built.
        Provider provider;
        // Asked on every use for the assistant chosen now; wins over `provider` when set.
        std::function<Provider()> liveProvider;
        support::EditFolder folder;
        QString sourcePath;
        // The engine checkout, for the publish phase.
        QString repoPath;
        assistant::BrainNarrationInput brainInput;
        // The owner of the folder's cut: the facts of `brainInput` about the cut follow it. None
        // keeps them as given.
        std::shared_ptr<project::CutDocument> cut;
        // Targets of proposals; none answers with the unavailability note.
        QPointer<cut::PauseMapModel> pauseMapModel;
        QPointer<cut::CutGradeModel> cutGradeModel;
        // Without the engine, the cut or the transcript there is no publish phase.
        std::optional<execution::EngineClient> engineClient;
        std::optional<QString> edlPath;
        std::optional<QString> transcriptPath;
        std::optional<QString> seriesPath;
        std::function<bool()> isApproved;
        std::function<assistant::PublishCopyRoute()> copyRoute;
        QPointer<preferences::Settings> settings;
        // Default: the overview builder with the series file of the standard lookup.
        ContextBuilder contextBuilder;
        // Default: the stand of "edit.edl.json", which need not exist.
        StandReader readRedactionStand;
        // None joins no registry.
        support::ActiveJobRegistry *registry = nullptr;
        std::optional<readiness::AssistantFallback> copilotFallback;
        // The publish phase's youtube.md driver; default: the phase model's own.
        std::optional<CopilotPublishModel::AssetsDriver> publishAssets;
        // The review session's publishing model, shared with the publish phase.
        QPointer<publish::PublishModel> publishingModel;
        // Without a publishing model the publish phase makes its own, over these (required then).
        publish::PublishModel::KeychainRead keychainRead;
        std::shared_ptr<publish::YouTubeTokenKeychain> youtubeTokenKeychain;
        project::ProjectStore *projectStore = nullptr;
    };

    explicit CopilotModel(Setup setup, QObject *parent = nullptr);
    ~CopilotModel() override;

    // --- Loading and turns ---
    // Opens the conversation when the phase is Idle (after the consent re-check); a turn held back
    // for consent is re-sent instead when it is still the last message.
    Q_INVOKABLE virtual void startLoad(bool keepRoute = false);
    // Whether the turn was accepted: false for blank text, while sending, and when the destination
    // is not allowed (the consent card is then up and nothing is added).
    Q_INVOKABLE virtual bool send(const QString &text);
    // Stops the load or turn, the voice-proposal chain and a publish run started by a proposal (the
    // panel closed): a question left unanswered gets a note saying so.
    Q_INVOKABLE virtual void cancel();
    // Only in Degraded: re-sends the failed user turn, or loads again after a failed primer.
    Q_INVOKABLE virtual void retryAfterFailure();

    // --- Consent ---
    // The consent card's "Allow": records the card's destination when it is still the one due and
    // starts a load; otherwise re-points the card and records nothing.
    Q_INVOKABLE virtual void allowCloudSending(bool sendFrames);

    // --- Proposals ---
    // Applies a proposal (unless one is being applied). While an automatic cut run holds the edit
    // folder, it stays waiting and nothing is applied.
    QCoro::Task<> acceptProposal(CopilotProposal proposal)
    {
        return m_proposals->accept(std::move(proposal));
    }
    // The card's accept: applies the waiting proposal.
    Q_INVOKABLE virtual void acceptPendingProposal() { m_proposals->acceptPending(); }
    // The card's dismiss.
    Q_INVOKABLE virtual void dismissProposal() { m_proposals->dismiss(); }
    // The confirmation card's close.
    Q_INVOKABLE virtual void clearConfirmation() { m_proposals->clearConfirmation(); }
    // Why the edit folder takes no proposal now (an automatic cut run holds it); empty when it does.
    [[nodiscard]] Q_INVOKABLE QString proposalRefusal() const { return m_proposals->refusal(); }

    // --- Voice ---
    // Whether project context may go into a realtime voice session: the chat is not blocked, and
    // both the voice service and the chat's own destination are allowed.
    [[nodiscard]] Q_INVOKABLE bool voiceContextAllowed() const;
    // The session's instructions: the persona (default: answer briefly in the project's language),
    // with the project facts only while context is allowed and the redaction marks are those the
    // opening message was prepared under. Reads files off the GUI thread.
    QCoro::Task<QString> voiceSessionInstructions(std::optional<QString> persona = {});
    // A finished voice turn: shown without its proposal block; an assistant turn's proposal is
    // handled after those of earlier voice turns.
    void appendVoiceTurn(CopilotMessage::Role role, const QString &text);
    Q_INVOKABLE void appendVoiceTurn(const QString &role, const QString &text);

    // --- Publish phase ---
    // From a proposal: true when it started the phase (it then runs in its own task).
    bool startPublishPhase() { return m_publish->startFromProposal(); }
    // From the panel header or the review screen: runs the phase to its end.
    QCoro::Task<> beginPublishPhase() { return m_publish->run(); }
    Q_INVOKABLE virtual void startBeginPublishPhase();
    // The publish card's close: drops the phase model; Publishing becomes Chatting.
    Q_INVOKABLE virtual void teardownPublishModel();

    // --- Job-bearing surface ---
    [[nodiscard]] bool hasRunningJob() const override;
    Q_INVOKABLE void cancelRunningJobs() override;

    // --- State ---
    [[nodiscard]] const PhaseState &phase() const { return m_phase; }
    [[nodiscard]] Phase phaseKind() const { return m_phase.kind(); }
    void setPhase(const PhaseState &phase);
    void setPhaseKind(Phase phase);
    [[nodiscard]] QString consentProvider() const { return m_phase.consentProvider(); }
    [[nodiscard]] QString degradedText() const;
    [[nodiscard]] const QList<CopilotMessage> &messages() const { return m_chat->messages(); }
    [[nodiscard]] CopilotMessageListModel *messageList() const { return m_chat; }
    [[nodiscard]] bool isSending() const { return m_isSending; }
    [[nodiscard]] const QString &providerName() const { return m_route->providerName(); }
    [[nodiscard]] const QString &headerName() const { return m_route->headerName(); }
    [[nodiscard]] const std::optional<QString> &runNote() const { return m_runNote; }
    [[nodiscard]] QString runNoteText() const { return m_runNote.value_or(QString()); }
    [[nodiscard]] const std::optional<CopilotProposal> &pendingProposal() const
    {
        return m_proposals->pending();
    }
    [[nodiscard]] bool hasPendingProposal() const { return pendingProposal().has_value(); }
    [[nodiscard]] QVariantMap pendingProposalMap() const { return m_proposals->pendingMap(); }
    void setPendingProposal(const std::optional<CopilotProposal> &proposal)
    {
        m_proposals->setPending(proposal);
    }
    [[nodiscard]] const std::optional<QString> &proposalResult() const { return m_proposals->result(); }
    [[nodiscard]] virtual bool hasProposalResult() const { return proposalResult().has_value(); }
    [[nodiscard]] virtual QString proposalResultText() const { return proposalResult().value_or(QString()); }
    [[nodiscard]] bool isExecutingProposal() const { return m_proposals->isExecuting(); }
    [[nodiscard]] virtual CopilotPublishModel *publishModel() const { return m_publish->model(); }
    [[nodiscard]] const std::optional<assistant::AssistantDestination> &consentCardDestination() const
    {
        return m_consentCard->destination();
    }
    [[nodiscard]] bool hasConsentCardDestination() const { return consentCardDestination().has_value(); }
    [[nodiscard]] virtual QString consentCardProvider() const { return m_consentCard->provider(); }
    [[nodiscard]] QString consentCardOrigin() const { return m_consentCard->origin(); }
    [[nodiscard]] bool consentCardIsPublish() const { return m_consentCard->isPublish(); }
    [[nodiscard]] virtual QString consentDestinationLabel() const
    {
        return m_consentCard->label(providerName());
    }
    [[nodiscard]] bool hasWaitingQuestion() const { return m_pendingRetryTurn.has_value(); }
    [[nodiscard]] preferences::Settings *settings() const { return m_setup.settings; }
    [[nodiscard]] const support::EditFolder &folder() const { return m_setup.folder; }
    [[nodiscard]] QString editDirPath() const { return m_setup.folder.path(); }
    [[nodiscard]] const assistant::BrainNarrationInput &brainInput() const { return m_setup.brainInput; }
    // The messages no later prompt may carry.
    [[nodiscard]] const QSet<QUuid> &retiredMessageIDs() const { return m_memory.retired(); }
    // The assistant in use now: the live choice when there is one, else the one built with.
    [[nodiscard]] Provider currentProvider() { return m_route->current(); }

Q_SIGNALS:
    void phaseChanged();
    void isSendingChanged();
    void providerNameChanged();
    void headerNameChanged();
    void runNoteChanged();
    void pendingProposalChanged();
    void proposalResultChanged();
    void isExecutingProposalChanged();
    void publishModelChanged();
    void consentCardChanged();
    void hasWaitingQuestionChanged();
    void hasRunningJobChanged();

private:
    // Ends the load or turn in flight, the voice proposal and the publish phase.
    void stopWork();
    using Route = CopilotRoute::Next;
    [[nodiscard]] Route nextRoute() { return m_route->next(); }
    [[nodiscard]] bool mustNotSend(const Provider &provider,
                                   const std::optional<readiness::AssistantFallback::Resolution> &fallback);
    void recheckConsentOnLoad();

    QCoro::Task<> performLoad(Provider provider, bool keepRoute, execution::RunGuard guard);
    QCoro::Task<> performSend(CopilotMessage message, Provider provider,
                              std::optional<readiness::AssistantFallback::Resolution> fallback, bool isRetry,
                              execution::RunGuard guard);
    void retrySend(const CopilotMessage &message);
    bool resumePendingRetry();
    void startTurnTask(const CopilotMessage &message, const Route &route, bool isRetry);

    QCoro::Task<PrimeOutcome> prime(Provider provider,
                                    std::optional<readiness::AssistantFallback::Resolution> fallback,
                                    std::optional<QUuid> currentTurn, execution::RunGuard guard);
    [[nodiscard]] QString buildConversationPrompt(const QString &latestUserText,
                                                  const QUuid &excluding) const;
    void holdBackUnsentTurn(const CopilotMessage &message, bool isRetry);
    void withdrawUnsentTurn(const CopilotMessage &message);
    // Retires the chat so far when the redaction stand read now is not the last one, with a note.
    void retireHistoryIfStandChanged(const std::optional<QUuid> &current,
                                     const std::optional<project::RedactionStand> &now);

    // Shows the assistant's answer without its proposal block, then acts on the proposal.
    QCoro::Task<> takeAnswer(QString answer, QString providerName);

    // Whether the consent questions keep the publish phase from starting or going on now; says
    // why in the chat.
    bool publishRefusedByGate();

    // One prompt to `provider` through the send gate, while the route still leads there.
    QCoro::Task<CopilotGatedExchange::Outcome>
    exchange(Provider provider, std::optional<readiness::AssistantFallback::Resolution> fallback,
             QString prompt, QList<QByteArray> images, support::CancellationToken cancel);

    void appendMessage(const CopilotMessage &message);
    void appendNote(const QString &text);
    void setIsSending(bool sending);
    void setRunNote(const std::optional<QString> &note);
    void setPendingRetryTurn(const std::optional<QUuid> &id);
    void noteRunningJobChange();

    Setup m_setup;
    CopilotProjectReads m_reads;
    // Takes the facts the assistant is told about the cut from the one its owner holds now.
    void followCut(const project::EDL &cut);
    QPointer<assistant::AssistantPermissions> m_permissions;

    PhaseState m_phase;
    CopilotMessageListModel *m_chat;
    bool m_isSending = false;
    CopilotRoute *m_route;
    std::optional<QString> m_runNote;
    CopilotProposalHandler *m_proposals;
    CopilotPublishPhase *m_publish;
    // The context sent and the messages retired since.
    CopilotChatMemory m_memory;

    std::optional<assistant::AssistantDestination> m_primedDestination;
    bool m_primerFailedAfterSend = false;
    bool m_contentSent = false;

    // The load or the turn in flight: one at a time, a newer one supersedes it.
    execution::Run *m_exchange;

    CopilotConsentCard *m_consentCard;
    std::optional<QUuid> m_pendingRetryTurn;
    bool m_lastHasRunningJob = false;
};

} // namespace lumvarde::copilot
