/*
 * Drives the Copilot conversation as a set of phases around asynchronous exchanges with an
 * assistant. A load settles the route and primes the assistant with the project context; a send
 * adds the question to the thread, builds a prompt from the remembered conversation and takes in
 * the answer, whose proposal goes to the proposal handler. Both ask mustNotSend before content
 * goes out and again after waits, since consent, settings or route may change meanwhile. Loads and
 * sends take a guard from m_exchange, and a resumed coroutine tests it, or one bound to the model,
 * before it goes on.
 */
#include "copilot/CopilotModel.h"

#include "assistant/OutputLanguage.h"
#include "copilot/CopilotBriefing.h"
#include "copilot/CopilotNotes.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "project/CutDocument.h"
#include "project/EDL.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

// ---------------------------------------------------------------------------------------------
// Messages and phases

CopilotModel::PhaseState CopilotModel::PhaseState::degraded(assistant::BrainError error)
{
    PhaseState state(Phase::Degraded);
    state.m_error = std::move(error);
    return state;
}

CopilotModel::PhaseState CopilotModel::PhaseState::needsConsent(QString provider)
{
    PhaseState state(Phase::NeedsConsent);
    state.m_provider = std::move(provider);
    return state;
}

// Degraded, Loading and Publishing do not block here, so a failed exchange can be followed by a
// new question. During a load it is m_isSending that holds questions off.
bool CopilotModel::PhaseState::blocksSending() const
{
    return m_kind == Phase::NeedsConsent || m_kind == Phase::NeedsAssistant ||
           m_kind == Phase::ConsentDeclined;
}

// ---------------------------------------------------------------------------------------------
// Construction

CopilotModel::CopilotModel(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)),
      m_reads(m_setup.folder.path(), m_setup.sourcePath, m_setup.contextBuilder, m_setup.readRedactionStand),
      m_chat(new CopilotMessageListModel(this)), m_exchange(new execution::Run(this))
{
    // Without settings there is no permissions object, and voiceContextAllowed and
    // publishRefusedByGate count that as consent not given.
    if (m_setup.settings)
        m_permissions = new preferences::SettingsAssistantPermissions(m_setup.settings, this);
    m_consentCard = new CopilotConsentCard(this);
    connect(m_consentCard, &CopilotConsentCard::changed, this, &CopilotModel::consentCardChanged);
    m_route = new CopilotRoute({.provider = m_setup.provider,
                                .liveProvider = m_setup.liveProvider,
                                .settings = m_setup.settings,
                                .permissions = m_permissions},
                               this);
    connect(m_route, &CopilotRoute::headerNameChanged, this, &CopilotModel::headerNameChanged);
    connect(m_route, &CopilotRoute::providerNameChanged, this, [this] {
        Q_EMIT providerNameChanged();
        if (!m_consentCard->destination())
            Q_EMIT consentCardChanged();
    });
    // A dropped fallback takes its note with it, or the note would go on describing a route no
    // longer in use.
    connect(m_route, &CopilotRoute::fallbackDropped, this, [this] { setRunNote(std::nullopt); });

    // The proposal handler and the publish phase share this callback, so their notes land in the
    // same thread as the answers.
    const auto note = [this](const QString &text) { appendNote(text); };
    m_proposals =
        new CopilotProposalHandler({.editDir = m_setup.folder.path(),
                                    .settings = m_setup.settings,
                                    .targets = {m_setup.pauseMapModel, m_setup.cutGradeModel},
                                    .note = note,
                                    .startPublishPhase = [this] { return startPublishPhase(); },
                                    .voiceContextAllowed = [this] { return voiceContextAllowed(); }},
                                   this);
    connect(m_proposals, &CopilotProposalHandler::pendingChanged, this,
            &CopilotModel::pendingProposalChanged);
    connect(m_proposals, &CopilotProposalHandler::resultChanged, this, &CopilotModel::proposalResultChanged);
    connect(m_proposals, &CopilotProposalHandler::isExecutingChanged, this,
            &CopilotModel::isExecutingProposalChanged);

    // The publish phase does not hold this model's phase; it reports through the callbacks.
    // refusedByGate can stop a start and bring up the consent card, and entered moves the phase to
    // Publishing.
    CopilotPublishPhase::Setup publish{.engineClient = m_setup.engineClient,
                                       .edlPath = m_setup.edlPath,
                                       .transcriptPath = m_setup.transcriptPath,
                                       .model = {},
                                       .refusedByGate = [this] { return publishRefusedByGate(); },
                                       .note = note,
                                       .entered = [this] { setPhase(Phase::Publishing); }};
    publish.model.folder = m_setup.folder;
    publish.model.seriesPath = m_setup.seriesPath;
    publish.model.pollInterval = 0.25;
    publish.model.isApproved = m_setup.isApproved;
    publish.model.copyRoute = m_setup.copyRoute;
    publish.model.settings = m_setup.settings;
    publish.model.publishModel = m_setup.publishingModel;
    publish.model.keychainRead = m_setup.keychainRead;
    publish.model.youtubeTokenKeychain = m_setup.youtubeTokenKeychain;
    publish.model.projectStore = m_setup.projectStore;
    publish.model.registry = m_setup.registry;
    if (m_setup.publishAssets)
        publish.model.assets = *m_setup.publishAssets;
    m_publish = new CopilotPublishPhase(std::move(publish), this);
    // hasRunningJob depends on the publish model, so both its replacement and a change of its
    // phase lead to noteRunningJobChange, which signals only when the combined value has really
    // changed.
    connect(m_publish, &CopilotPublishPhase::modelChanged, this, [this] {
        Q_EMIT publishModelChanged();
        noteRunningJobChange();
    });
    connect(m_publish, &CopilotPublishPhase::modelPhaseChanged, this, &CopilotModel::noteRunningJobChange);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    // The cut may have been read before this model existed, and no signal would follow for that,
    // so its figures are taken over once here and afterwards on each change.
    if (const std::shared_ptr<project::CutDocument> cut = m_setup.cut) {
        if (cut->hasRead() && cut->edl())
            followCut(*cut->edl());
        connect(cut.get(), &project::CutDocument::changed, this, [this] {
            // While the document has no EDL, the figures of the last one stay in place.
            if (m_setup.cut->edl())
                followCut(*m_setup.cut->edl());
        });
    }
}

void CopilotModel::followCut(const project::EDL &cut)
{
    // Only these four figures are overwritten, the rest of the input stays. Primers and prompts
    // built from now on carry them; what has already been sent is not corrected.
    assistant::BrainNarrationInput &input = m_setup.brainInput;
    input.grade = support::rawValue(cut.policy);
    input.sourceDurationSeconds = cut.source.durationS;
    input.remainingDurationSeconds = cut.remainingDurationS();
    input.cutCount = qint64(cut.cutCount());
}

CopilotModel::~CopilotModel()
{
    // Tasks hold the model weakly; their gate runs and engine jobs end with their tokens.
    m_exchange->cancel();
    m_proposals->stopVoiceProposal();
    m_publish->stopRun();
}

// ---------------------------------------------------------------------------------------------
// Consent

bool CopilotModel::mustNotSend(const Provider &provider,
                               const std::optional<readiness::AssistantFallback::Resolution> &fallback)
{
    // True means do not send. The call also moves the phase and fills the consent card, which is
    // why some callers drop the result and want only those effects. A phase that already blocks
    // returns at once and keeps its present reason.
    if (m_phase.blocksSending())
        return true;
    if (!provider) {
        setPhase(Phase::NeedsAssistant);
        return true;
    }
    // The destination the route expects now is compared with the provider's own, so a provider
    // picked before a wait cannot go on under a route that has since moved. No expected
    // destination counts as moved too.
    const std::optional<assistant::AssistantDestination> expected = m_route->expectedDestination(fallback);
    if (!expected || provider->consentDestination() != *expected) {
        // The route changed under the caller: ask again for the assistant chosen now.
        setPhase(Phase::Idle);
        const Provider current = currentProvider();
        // The second check runs only for a provider other than the one just refused, so one that
        // does not fit its own route is not asked about again and again. This caller is refused
        // either way; the inner call only sets the phase for the current assistant.
        if (current && current != provider)
            (void)mustNotSend(current, std::nullopt);
        return true;
    }
    if (!provider->consentDestination().isUsable()) {
        // No consent could ever be recorded for this address, so the card would never go away.
        setPhase(Phase::NeedsAssistant);
        appendNote(CopilotNotes::invalidAddress());
        return true;
    }
    if (const std::optional<QString> awaiting = m_route->awaitingConsent(*provider)) {
        // The card gets its destination before the phase changes, so whoever reacts to
        // phaseChanged finds it filled.
        m_consentCard->show(provider->consentDestination(), false);
        setPhase(PhaseState::needsConsent(*awaiting));
        return true;
    }
    return false;
}

void CopilotModel::allowCloudSending(bool sendFrames)
{
    if (m_phase.kind() != Phase::NeedsConsent)
        return;
    // The destination is worked out anew at the moment of the answer, because the copy route or
    // the provider may have changed while the card was up. A publish card without a copy route, or
    // a chat without a provider, leaves it empty.
    std::optional<assistant::AssistantDestination> due;
    if (m_consentCard->isPublish()) {
        if (m_setup.copyRoute)
            due = m_setup.copyRoute().consentDestination();
    } else if (const Provider provider = nextRoute().provider) {
        due = provider->consentDestination();
    }
    if (m_consentCard->grant(due, m_setup.settings, sendFrames)) {
        // The phase has to be Idle first, since startLoad does nothing in another one. The load
        // also picks up a question that retrySend held back, so an allowance carries it on without
        // a second press.
        setPhase(Phase::Idle);
        startLoad(false);
        return;
    }
    // The card follows the destination due now; without one there is nothing left to allow.
    m_consentCard->show(due, m_consentCard->isPublish());
    setPhase(due ? PhaseState::needsConsent(due->provider) : PhaseState(Phase::Idle));
}

void CopilotModel::recheckConsentOnLoad()
{
    // Lets a load pass a consent phase that was settled elsewhere in the meantime. Without the
    // step back to Idle, startLoad would stop at its phase test and the card would stay up.
    if (m_phase.kind() != Phase::NeedsConsent || !m_consentCard->destination())
        return;
    const Provider provider = nextRoute().provider;
    if (provider && m_consentCard->settled(provider->consentDestination(), m_permissions))
        setPhase(Phase::Idle);
}

// ---------------------------------------------------------------------------------------------
// Loading

void CopilotModel::startLoad(bool keepRoute)
{
    // The order counts: the recheck may bring the phase back to Idle, a waiting question goes
    // before a new primer, and the gate is asked before anything is marked as loading.
    recheckConsentOnLoad();
    if (m_phase.kind() != Phase::Idle)
        return;
    if (resumePendingRetry())
        return;
    // Once content has gone out, the route comes from nextRoute and may carry a fallback. Before
    // that it is the current provider without one, since performLoad looks for a fallback itself.
    const Route route = m_contentSent ? nextRoute() : Route{currentProvider(), std::nullopt};
    if (mustNotSend(route.provider, route.fallback))
        return;
    // Both are set before the task starts, so a second startLoad stops at the phase test and a
    // send at m_isSending.
    setPhase(Phase::Loading);
    setIsSending(true);
    support::detach(performLoad(route.provider, keepRoute, m_exchange->begin()));
}

bool CopilotModel::resumePendingRetry()
{
    if (!m_pendingRetryTurn)
        return false;
    // The mark is cleared before the tests, so an outdated one is dropped; retrySend sets it again
    // if the gate refuses. The question must still be the last message: with a note behind it, as
    // in question, note, the result is false and the load primes instead.
    const QUuid id = *m_pendingRetryTurn;
    setPendingRetryTurn(std::nullopt);
    if (!m_isSending && !messages().isEmpty() && messages().last().id == id &&
        messages().last().role == CopilotMessage::Role::user) {
        retrySend(messages().last());
        return true;
    }
    return false;
}

QCoro::Task<> CopilotModel::performLoad(Provider provider, bool keepRoute, execution::RunGuard guard)
{
    // Runs on every way out, early returns included, so the run does not stay open after the load
    // has ended.
    const auto settle = qScopeGuard([guard] { guard.succeed(); });

    // The purpose follows the frames setting, so a fallback is looked up for images only when
    // images may be sent. prime reads the same purpose again before it attaches any.
    const bool frames = m_setup.settings && m_setup.settings->assistant()->copilotSendsFrames();
    const readiness::AssistantFallback::Purpose purpose =
        frames ? readiness::AssistantFallback::Purpose::copilotImages
               : readiness::AssistantFallback::Purpose::copilotText;

    std::optional<readiness::AssistantFallback::Resolution> fallback;
    // A conversation that has already sent content does not look for a new fallback. It keeps the
    // one it had as long as that still fits the settings, and otherwise goes on without any.
    if (keepRoute || m_contentSent) {
        const std::optional<readiness::AssistantFallback::Resolution> &kept = m_route->conversationFallback();
        if (kept && m_setup.settings && kept->current(*m_setup.settings))
            fallback = kept;
    } else if (m_setup.copilotFallback && m_setup.copilotFallback->mayFallBack(purpose)) {
        bool resolveFailed = false;
        try {
            QCoro::Task<std::optional<readiness::AssistantFallback::Resolution>> resolving =
                m_setup.copilotFallback->resolve(
                    purpose, [guard] { return guard.still(); }, guard.token());
            fallback = co_await std::move(resolving);
        } catch (...) {
            resolveFailed = true;
        }
        if (resolveFailed) {
            // A cancelled load must not touch the phase or add a note, even when the lookup
            // failed, because a newer run may own them by now.
            if (!guard.still())
                co_return;
            setIsSending(false);
            // Idle comes before the gate call below, which may move on to NeedsAssistant or
            // NeedsConsent; set afterwards, it would wipe that out.
            setPhase(Phase::Idle);
            appendNote(CopilotNotes::assistantChanged());
            (void)mustNotSend(currentProvider(), std::nullopt);
            co_return;
        }
        if (!guard.still())
            co_return;
    }

    // Stored even when empty, so that a fallback from an earlier load does not linger in the
    // route.
    m_route->setConversationFallback(fallback);
    (void)currentProvider();
    setRunNote(std::nullopt);

    const Provider assistant = fallback && fallback->brain ? fallback->brain : provider;
    if (!assistant) {
        setIsSending(false);
        setPhase(Phase::NeedsAssistant);
        co_return;
    }
    // An on-device assistant is asked whether it is ready first, so one that cannot be reached
    // ends in NeedsAssistant and not in a failed primer. Other kinds of readiness go on to prime.
    if (!fallback && assistant->egress().isOnDevice()) {
        QCoro::Task<assistant::BrainReadiness> probing = assistant->readiness();
        const assistant::BrainReadiness readiness = co_await std::move(probing);
        if (!guard.still())
            co_return;
        if (readiness.kind() == assistant::BrainReadiness::Kind::unreachable) {
            setPhase(Phase::NeedsAssistant);
            setIsSending(false);
            co_return;
        }
    }

    QCoro::Task<PrimeOutcome> priming = prime(assistant, fallback, std::nullopt, guard);
    const PrimeOutcome outcome = co_await std::move(priming);
    // After a cancellation m_isSending may already belong to a newer run, so it is left alone. A
    // refused or failed primer goes on to the reset below; prime has dealt with the phase by then.
    if (!guard.still() || outcome == PrimeOutcome::cancelled)
        co_return;
    setIsSending(false);
}

// ---------------------------------------------------------------------------------------------
// Turns

bool CopilotModel::send(const QString &text)
{
    const QString trimmed = text.trimmed();
    // One exchange at a time: a question during a load or an open answer is turned down, and false
    // tells the caller that the text was not taken.
    if (trimmed.isEmpty() || m_isSending)
        return false;
    const Route route = nextRoute();
    if (mustNotSend(route.provider, route.fallback))
        return false;
    // The question enters the thread only after the gate has let it pass. Its id later serves to
    // keep it out of the history part of the prompt, or to withdraw it.
    const CopilotMessage turn = CopilotMessage::make(CopilotMessage::Role::user, trimmed);
    appendMessage(turn);
    startTurnTask(turn, route, false);
    return true;
}

void CopilotModel::retrySend(const CopilotMessage &message)
{
    const Route route = nextRoute();
    if (mustNotSend(route.provider, route.fallback)) {
        // Unlike in send, the question is already in the thread and stays there. The mark lets
        // startLoad take it up again once the gate opens.
        setPendingRetryTurn(message.id);
        return;
    }
    setPendingRetryTurn(std::nullopt);
    setPhase(Phase::Chatting);
    startTurnTask(message, route, true);
}

void CopilotModel::startTurnTask(const CopilotMessage &message, const Route &route, bool isRetry)
{
    setIsSending(true);
    // Ends the run before this one, whose guard then no longer holds when its coroutine resumes,
    // before begin hands out a new guard.
    m_exchange->cancel();
    support::detach(performSend(message, route.provider, route.fallback, isRetry, m_exchange->begin()));
}

void CopilotModel::retryAfterFailure()
{
    if (m_phase.kind() != Phase::Degraded || m_isSending)
        return;
    // A question at the end of the thread is the one left without an answer, so it is sent again
    // by itself, without a new load.
    if (!messages().isEmpty() && messages().last().role == CopilotMessage::Role::user) {
        retrySend(messages().last());
        return;
    }
    // No question is open, so the load is repeated. If the failed primer had already gone out, the
    // load keeps the conversation's fallback and does not look for another.
    setPendingRetryTurn(std::nullopt);
    setPhase(Phase::Idle);
    startLoad(m_primerFailedAfterSend);
}

// Takes one question from the gate to its answer. The arguments are held by value because the
// coroutine outlives its caller, and the thread the message came from can change while it waits.
QCoro::Task<> CopilotModel::performSend(CopilotMessage message, Provider provider,
                                        std::optional<readiness::AssistantFallback::Resolution> fallback,
                                        bool isRetry, execution::RunGuard guard)
{
    const auto settle = qScopeGuard([guard] { guard.succeed(); });
    // Two guards with different reach: guard ends with this run, alive only with the model.
    // Members may be touched while alive holds; what concerns this turn alone needs guard.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (mustNotSend(provider, fallback)) {
        holdBackUnsentTurn(message, isRetry);
        co_return;
    }

    // The context went to the destination primed last, so a turn bound for another one has to
    // prime that first. With no successful primer so far the value is empty and the question goes
    // out without this step.
    if (m_primedDestination && *m_primedDestination != provider->consentDestination()) {
        QCoro::Task<PrimeOutcome> priming = prime(provider, fallback, message.id, guard);
        const PrimeOutcome outcome = co_await std::move(priming);
        if (!alive.still() || outcome == PrimeOutcome::cancelled)
            co_return;
        // After a failure the question stays in the thread and the phase is Degraded, which is
        // what retryAfterFailure needs to send it again. After a refusal it is held back instead.
        if (outcome == PrimeOutcome::failed) {
            setIsSending(false);
            co_return;
        }
        if (outcome == PrimeOutcome::refused || mustNotSend(provider, fallback)) {
            holdBackUnsentTurn(message, isRetry);
            co_return;
        }
    }

    QCoro::Task<std::optional<project::RedactionStand>> reading = m_reads.stand();
    const std::optional<project::RedactionStand> stand = co_await std::move(reading);
    if (!guard.still())
        co_return;
    // Has to come before the prompt is built, or the prompt could repeat history from before the
    // redactions changed.
    retireHistoryIfStandChanged(message.id, stand);
    const QString prompt = buildConversationPrompt(message.text, message.id);
    // Consent or route may have changed while the stand was read, so the gate is asked once more
    // with the prompt ready.
    if (mustNotSend(provider, fallback)) {
        holdBackUnsentTurn(message, isRetry);
        co_return;
    }

    QCoro::Task<CopilotGatedExchange::Outcome> sending =
        exchange(provider, fallback, prompt, {}, guard.token());
    const CopilotGatedExchange::Outcome result = co_await std::move(sending);
    if (!alive.still())
        co_return;
    // Noted before the guard is tested: if the panel is closed while the answer is on its way, the
    // run is cancelled but the content has gone out all the same, and later loads must keep to the
    // conversation's route.
    if (result.started)
        m_contentSent = true;
    if (!guard.still())
        co_return;
    // The fallback is named only if the exchange really started with it; if it was stopped before
    // that, the present note stays.
    const auto failureNote = [&] {
        if (result.started && fallback)
            setRunNote(fallback->note(false));
    };

    using Failure = CopilotGatedExchange::Outcome::Failure;
    // A failure of the assistant leaves the question in place under Degraded. A refusal by the
    // gate is no error: the phase goes to Idle and the gate is asked about the current provider,
    // so that the user sees what is missing now.
    switch (result.failure) {
    case Failure::assistant:
    case Failure::other:
        qCCritical(Log::engine).noquote()
            << u"copilot send failed (%1):"_s.arg(providerName()) << Log::priv(result.diagnostic());
        failureNote();
        setPhase(PhaseState::degraded(result.error()));
        setIsSending(false);
        co_return;
    case Failure::gate:
        failureNote();
        setIsSending(false);
        setPhase(Phase::Idle);
        (void)mustNotSend(currentProvider(), std::nullopt);
        co_return;
    case Failure::none:
        break;
    }

    if (fallback)
        setRunNote(fallback->note(true));
    // m_isSending stays set until the proposal has been handled as well, so no new question can
    // start in between.
    QCoro::Task<> answering = takeAnswer(result.answer, m_route->answerName(provider));
    co_await std::move(answering);
    if (!alive.still())
        co_return;
    // Other phases stay as they are, such as Publishing, which the proposal may just have started.
    if (m_phase.kind() == Phase::Idle || m_phase.kind() == Phase::Degraded)
        setPhase(Phase::Chatting);
    setIsSending(false);
}

QCoro::Task<CopilotGatedExchange::Outcome>
CopilotModel::exchange(Provider provider, std::optional<readiness::AssistantFallback::Resolution> fallback,
                       QString prompt, QList<QByteArray> images, support::CancellationToken cancel)
{
    // The expected destination is passed as a function, so it is worked out when the exchange asks
    // for it and not when the request is built. If the model is gone by then, it gives none and
    // does not touch the route.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    CopilotGatedExchange::Request request{
        std::move(provider),
        m_permissions,
        m_setup.brainInput,
        std::move(prompt),
        std::move(images),
        [alive, this, fallback]() -> std::optional<assistant::AssistantDestination> {
            if (!alive.still())
                return std::nullopt;
            return m_route->expectedDestination(fallback);
        },
        std::move(cancel)};
    return CopilotGatedExchange::send(std::move(request));
}

void CopilotModel::cancel()
{
    // A question whose answer was on its way stands in the thread with a word why none came.
    const bool turnOpen = m_isSending && m_phase.kind() != Phase::Loading && !messages().isEmpty() &&
                          messages().last().role == CopilotMessage::Role::user;
    // turnOpen has to be read before this call, which clears m_isSending. A stopped load gets no
    // note, since there the phase is Loading.
    stopWork();
    if (turnOpen)
        appendNote(CopilotNotes::panelClosed());
}

void CopilotModel::stopWork()
{
    // Shared by cancel and cancelRunningJobs; the publish model itself stays open. A cancelled
    // load returns without tidying up, so its Loading phase is reset here, while other phases
    // still hold true and are kept.
    m_exchange->cancel();
    m_proposals->stopVoiceProposal();
    m_publish->stopRun();
    setIsSending(false);
    if (m_phase.kind() == Phase::Loading)
        setPhase(Phase::Idle);
}

// ---------------------------------------------------------------------------------------------
// Priming and prompts

QCoro::Task<CopilotModel::PrimeOutcome>
CopilotModel::prime(Provider provider, std::optional<readiness::AssistantFallback::Resolution> fallback,
                    std::optional<QUuid> currentTurn, execution::RunGuard guard)
{
    // Reads the project, sends the primer and takes in the answer. On refused and failed the phase
    // has been dealt with, on cancelled it is left to whoever ended the run. m_isSending is not
    // reset here; that is up to the caller.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (mustNotSend(provider, fallback))
        co_return PrimeOutcome::refused;
    // Written as a function because the setting is asked again after the project has been read.
    // Switched off in the meantime, imagesAllowed is still true but no keyframe is attached.
    const auto framesOn = [alive, this] {
        return alive.still() && m_setup.settings && m_setup.settings->assistant()->copilotSendsFrames();
    };
    // A fallback resolved for text only gets no images, even with the frames setting on.
    const bool imagesAllowed =
        framesOn() &&
        (!fallback || fallback->purpose == readiness::AssistantFallback::Purpose::copilotImages);

    QCoro::Task<std::optional<CopilotProjectReads::Opening>> reading = m_reads.opening(imagesAllowed, guard);
    const std::optional<CopilotProjectReads::Opening> opening = co_await std::move(reading);
    if (!opening)
        co_return PrimeOutcome::cancelled;
    const CopilotContext &context = opening->context;
    // The context is kept together with the stand it was read under, so that
    // voiceSessionInstructions can tell later whether it still holds.
    m_memory.rememberContext(context, opening->stand);
    retireHistoryIfStandChanged(currentTurn, opening->stand);

    const QString primer = CopilotBriefing::textPrimer(context, m_setup.brainInput, opening->language);
    QList<QByteArray> images;
    if (imagesAllowed && framesOn()) {
        for (const CopilotKeyframe &keyframe : context.keyframes)
            images.append(keyframe.jpegData);
    }
    if (mustNotSend(provider, fallback))
        co_return PrimeOutcome::refused;
    // The reason for missing frames is given only when frames were wanted and none came. It
    // follows the gate, so a refused primer leaves no such note behind.
    if (imagesAllowed && framesOn() && images.isEmpty() && context.framesWithheld)
        appendNote(reason(*context.framesWithheld));

    QCoro::Task<CopilotGatedExchange::Outcome> sending =
        exchange(provider, fallback, primer, images, guard.token());
    const CopilotGatedExchange::Outcome result = co_await std::move(sending);
    if (!alive.still())
        co_return PrimeOutcome::cancelled;
    if (result.started)
        m_contentSent = true;
    if (!guard.still())
        co_return PrimeOutcome::cancelled;

    // A started primer without a fallback clears the run note, where performSend would leave it as
    // it is.
    const auto failureNote = [&] {
        if (result.started)
            setRunNote(fallback ? std::optional(fallback->note(false)) : std::nullopt);
    };
    using Failure = CopilotGatedExchange::Outcome::Failure;
    switch (result.failure) {
    case Failure::assistant:
    case Failure::other:
        qCCritical(Log::engine).noquote()
            << u"copilot primer failed (%1):"_s.arg(providerName()) << Log::priv(result.diagnostic());
        m_primerFailedAfterSend = result.started;
        failureNote();
        setPhase(PhaseState::degraded(result.error()));
        co_return PrimeOutcome::failed;
    case Failure::gate:
        failureNote();
        setPhase(Phase::Idle);
        (void)mustNotSend(currentProvider(), std::nullopt);
        co_return PrimeOutcome::refused;
    case Failure::none:
        break;
    }

    // Recorded only after success, so a failed primer does not pass for one and performSend goes
    // on comparing with the last destination that has the context.
    m_primedDestination = provider->consentDestination();
    m_primerFailedAfterSend = false;
    setRunNote(fallback ? std::optional(fallback->note(true)) : std::nullopt);
    QCoro::Task<> answering = takeAnswer(result.answer, m_route->answerName(provider));
    co_await std::move(answering);
    if (!alive.still())
        co_return PrimeOutcome::cancelled;
    setPhase(Phase::Chatting);
    co_return PrimeOutcome::primed;
}

QCoro::Task<> CopilotModel::takeAnswer(QString answer, QString providerName)
{
    // The thread shows the answer without its proposal block, and the message goes in before the
    // proposal is handled, so notes from the handler appear below the answer they belong to.
    const std::optional<CopilotProposal> proposal = CopilotProposal::extract(answer);
    appendMessage(CopilotMessage::make(CopilotMessage::Role::assistant, CopilotProposal::withoutBlock(answer),
                                       std::move(providerName)));
    QCoro::Task<> handling = m_proposals->handle(proposal);
    co_await std::move(handling);
}

QString CopilotModel::buildConversationPrompt(const QString &latestUserText, const QUuid &excluding) const
{
    // The question is already in the thread when the prompt is built. It is passed as the latest
    // text and its message left out by id, or it would appear twice.
    return m_memory.conversationPrompt(messages(), m_setup.brainInput, latestUserText, excluding);
}

void CopilotModel::holdBackUnsentTurn(const CopilotMessage &message, bool isRetry)
{
    // A retried question was in the thread before, so it stays and is marked as waiting. A new one
    // is taken out again, as if it had not been asked.
    if (isRetry) {
        setPendingRetryTurn(message.id);
        setIsSending(false);
        return;
    }
    withdrawUnsentTurn(message);
}

void CopilotModel::withdrawUnsentTurn(const CopilotMessage &message)
{
    m_chat->remove(message.id);
    setIsSending(false);
}

// ---------------------------------------------------------------------------------------------
// History retirement

void CopilotModel::retireHistoryIfStandChanged(const std::optional<QUuid> &current,
                                               const std::optional<project::RedactionStand> &now)
{
    // Without a change of stand nothing happens, so this can be called before each prompt.
    // Otherwise the note is made first, because the memory needs its id, and is then added to the
    // thread.
    if (!m_memory.retireIfStandChanged(messages(), current, now))
        return;
    const CopilotMessage note =
        CopilotMessage::make(CopilotMessage::Role::assistant, CopilotNotes::retirement());
    m_memory.retire(note.id);
    appendMessage(note);
}

// ---------------------------------------------------------------------------------------------
// Voice

bool CopilotModel::voiceContextAllowed() const
{
    // Two consents are needed, one for the voice service and one for the assistant in use, unless
    // that runs on the device. With voice allowed but a cloud assistant not yet allowed, the
    // result is false.
    if (m_phase.blocksSending())
        return false;
    const assistant::AssistantDestination &voice = assistant::AssistantDestination::voice();
    if (!voice.isUsable() || !m_permissions || !m_permissions->hasConsent(voice))
        return false;
    // The provider in use, without touching the header's name.
    const Provider provider = m_route->chosen();
    if (!provider)
        return false;
    const assistant::AssistantDestination destination = provider->consentDestination();
    if (!destination.isUsable())
        return false;
    return provider->egress().isOnDevice() || m_permissions->hasConsent(destination);
}

QCoro::Task<QString> CopilotModel::voiceSessionInstructions(std::optional<QString> persona)
{
    // Each way out returns at least the persona. The project context is added only if consent and
    // stand allow it, tested before the wait to spare the reading and again after it.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!persona) {
        QCoro::Task<QString> resolving = m_reads.language();
        const QString language = co_await std::move(resolving);
        persona = u"Du bist der Lumvarde-Copilot. Antworte knapp und auf "_s +
                  assistant::OutputLanguage::displayName(language) + u'.';
        // From here on members are used, so with the model gone only the local persona is
        // returned.
        if (!alive.still())
            co_return *persona;
    }
    if (!voiceContextAllowed() || !m_memory.contextStand())
        co_return *persona;
    QCoro::Task<std::optional<project::RedactionStand>> reading = m_reads.stand();
    const std::optional<project::RedactionStand> now = co_await std::move(reading);
    // A stand that cannot be read counts as changed, and the context stays out. alive has to come
    // first, since the tests after it use members.
    if (!alive.still() || !now || !m_memory.contextStand() || *now != *m_memory.contextStand() ||
        !voiceContextAllowed())
        co_return *persona;
    co_return CopilotBriefing::voiceInstructions(*persona, m_memory.context(), m_setup.brainInput);
}

void CopilotModel::appendVoiceTurn(const QString &role, const QString &text)
{
    // Only the exact text assistant gives an assistant turn; any other role counts as the user.
    appendVoiceTurn(role == u"assistant"_s ? CopilotMessage::Role::assistant : CopilotMessage::Role::user,
                    text);
}

void CopilotModel::appendVoiceTurn(CopilotMessage::Role role, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Only an assistant's turn is searched for a proposal; the user's words are shown as they
    // came.
    std::optional<CopilotProposal> proposal;
    QString display = trimmed;
    if (role == CopilotMessage::Role::assistant) {
        proposal = CopilotProposal::extract(trimmed);
        display = CopilotProposal::withoutBlock(trimmed);
    }
    // A turn made up of nothing but the proposal block adds no message, yet its proposal is still
    // handled below.
    if (!display.isEmpty())
        appendMessage(CopilotMessage::make(role, display));
    if (m_phase.kind() == Phase::Degraded || m_phase.kind() == Phase::Idle)
        setPhase(Phase::Chatting);
    if (proposal)
        m_proposals->handleVoiceProposal(*proposal);
}

// ---------------------------------------------------------------------------------------------
// Publish phase

bool CopilotModel::publishRefusedByGate()
{
    // Publishing copy may go to another destination than the chat, so it is checked separately. A
    // route on the device or without a destination passes; missing permissions count as no
    // consent. Each refusal ends with the note that publishing did not start.
    bool refuse = m_phase.blocksSending();
    if (!refuse && m_setup.copyRoute) {
        const assistant::PublishCopyRoute route = m_setup.copyRoute();
        if (const std::optional<assistant::AssistantDestination> destination = route.consentDestination()) {
            if (!destination->isUsable()) {
                // The card could never record an allowance for this address.
                appendNote(CopilotNotes::invalidAddress());
                refuse = true;
            } else if (!route.isOnDevice() && !(m_permissions && m_permissions->hasConsent(*destination))) {
                // The second argument marks the card as one for publishing, so that
                // allowCloudSending takes the destination from the copy route and not from the
                // chat's provider.
                m_consentCard->show(*destination, true);
                setPhase(PhaseState::needsConsent(destination->provider));
                refuse = true;
            }
        }
    }
    if (refuse)
        appendNote(CopilotNotes::publishNotStarted());
    return refuse;
}

void CopilotModel::startBeginPublishPhase()
{
    support::detach(beginPublishPhase());
}

void CopilotModel::teardownPublishModel()
{
    m_publish->close();
    // Only Publishing goes back to Chatting; a consent or failure phase reached in the meantime
    // keeps its message.
    if (m_phase.kind() == Phase::Publishing)
        setPhase(Phase::Chatting);
}

// ---------------------------------------------------------------------------------------------
// Job-bearing surface

bool CopilotModel::hasRunningJob() const
{
    return m_isSending || m_publish->isBusy();
}

void CopilotModel::cancelRunningJobs()
{
    stopWork();
    m_publish->cancelModel();
}

void CopilotModel::noteRunningJobChange()
{
    // The value joins two sources, so the one announced last is kept for comparison. If an answer
    // ends while publishing is still busy, it stays true and no signal goes out.
    const bool running = hasRunningJob();
    if (running == m_lastHasRunningJob)
        return;
    m_lastHasRunningJob = running;
    Q_EMIT hasRunningJobChanged();
}

QString CopilotModel::degradedText() const
{
    return m_phase.error() ? m_phase.error()->description() : QString();
}

// ---------------------------------------------------------------------------------------------
// Property plumbing

void CopilotModel::setPhase(const PhaseState &phase)
{
    if (support::assignIfChanged(m_phase, phase))
        Q_EMIT phaseChanged();
}

void CopilotModel::setPhaseKind(Phase phase)
{
    setPhase(PhaseState(phase));
}

void CopilotModel::appendMessage(const CopilotMessage &message)
{
    m_chat->append(message);
}

void CopilotModel::appendNote(const QString &text)
{
    appendMessage(CopilotMessage::make(CopilotMessage::Role::assistant, text));
}

void CopilotModel::setIsSending(bool sending)
{
    if (m_isSending == sending)
        return;
    // Set before the signal, and the job check comes last because it reads this value.
    m_isSending = sending;
    Q_EMIT isSendingChanged();
    noteRunningJobChange();
}

void CopilotModel::setRunNote(const std::optional<QString> &note)
{
    if (support::assignIfChanged(m_runNote, note))
        Q_EMIT runNoteChanged();
}

void CopilotModel::setPendingRetryTurn(const std::optional<QUuid> &id)
{
    // The property only says whether a question waits, so replacing one id with another sends no
    // signal.
    const bool waited = m_pendingRetryTurn.has_value();
    m_pendingRetryTurn = id;
    if (waited != m_pendingRetryTurn.has_value())
        Q_EMIT hasWaitingQuestionChanged();
}

} // namespace lumvarde::copilot

#include "moc_CopilotModel.cpp"
