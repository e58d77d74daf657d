#include "copilot/CopilotModel.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/OutputLanguage.h"
#include "copilot/CopilotBriefing.h"
#include "copilot/CopilotOverviewBuilder.h"
#include "copilot/CopilotProposalApplication.h"
#include "cut/CutGradeModel.h"
#include "cut/PauseMapModel.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "publish/SeriesManifest.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

namespace {

bool sameDestination(const std::optional<assistant::AssistantDestination> &a,
                     const std::optional<assistant::AssistantDestination> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

CopilotModel::ContextBuilder defaultContextBuilder()
{
    return [](QString editDir, QString source, bool frames) -> QCoro::Task<CopilotContext> {
        // The series file is looked up anew for every primer: environment, the user's file, the
        // bundled template.
        QFuture<std::optional<QString>> lookup = QtConcurrent::run([]() -> std::optional<QString> {
            const std::optional<publish::SeriesManifest::Resolution> resolution =
                publish::SeriesManifest::resolve();
            if (!resolution)
                return std::nullopt;
            return resolution->path;
        });
        const std::optional<QString> series = co_await lookup;
        QCoro::Task<CopilotContext> building = CopilotOverviewBuilder::build(editDir, source, frames, series);
        CopilotContext context = co_await std::move(building);
        co_return context;
    };
}

CopilotModel::StandReader defaultStandReader()
{
    return [](const QString &editDir) {
        return project::RedactionStand::read(editDir, support::EditFolder::name(support::EditFile::cut),
                                             false);
    };
}

} // namespace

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

bool CopilotModel::PhaseState::blocksSending() const
{
    return m_kind == Phase::NeedsConsent || m_kind == Phase::NeedsAssistant ||
           m_kind == Phase::ConsentDeclined;
}

// ---------------------------------------------------------------------------------------------
// Construction

CopilotModel::CopilotModel(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_chat(new CopilotMessageListModel(this)),
      m_exchange(new execution::Run(this)), m_publishPhase(new execution::Run(this))
{
    if (!m_setup.contextBuilder)
        m_setup.contextBuilder = defaultContextBuilder();
    if (!m_setup.readRedactionStand)
        m_setup.readRedactionStand = defaultStandReader();
    if (m_setup.settings)
        m_permissions = new preferences::SettingsAssistantPermissions(m_setup.settings, this);
    m_providerName = m_setup.provider ? m_setup.provider->displayName() : QString();
    showInHeader(m_setup.provider);
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
    if (const std::shared_ptr<project::CutDocument> cut = m_setup.cut) {
        if (cut->hasRead() && cut->edl())
            followCut(*cut->edl());
        connect(cut.get(), &project::CutDocument::changed, this, [this] {
            if (m_setup.cut->edl())
                followCut(*m_setup.cut->edl());
        });
    }
}

void CopilotModel::followCut(const project::EDL &cut)
{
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
    if (m_voiceProposalTask)
        m_voiceProposalTask->cancel();
    m_publishPhase->cancel();
}

// ---------------------------------------------------------------------------------------------
// Routing

CopilotModel::Provider CopilotModel::currentProvider()
{
    Provider provider = m_setup.liveProvider ? m_setup.liveProvider() : nullptr;
    if (!provider)
        provider = m_setup.provider;
    QString name = provider ? provider->displayName() : QString();
    Provider shown = provider;
    if (m_conversationFallback && m_setup.settings && m_conversationFallback->brain &&
        m_conversationFallback->current(*m_setup.settings)) {
        name = m_conversationFallback->brain->displayName();
        shown = m_conversationFallback->brain;
    }
    setProviderName(name);
    showInHeader(shown);
    return provider;
}

CopilotModel::Route CopilotModel::nextRoute()
{
    if (m_conversationFallback) {
        if (m_setup.settings && m_conversationFallback->brain &&
            m_conversationFallback->current(*m_setup.settings)) {
            (void)currentProvider();
            return {m_conversationFallback->brain, m_conversationFallback};
        }
        m_conversationFallback.reset();
        setRunNote(std::nullopt);
    }
    return {currentProvider(), std::nullopt};
}

std::optional<assistant::AssistantDestination>
CopilotModel::expectedDestination(const std::optional<readiness::AssistantFallback::Resolution> &fallback)
{
    if (fallback)
        return m_setup.settings ? fallback->current(*m_setup.settings) : std::nullopt;
    const Provider provider = currentProvider();
    if (!provider)
        return std::nullopt;
    return provider->consentDestination();
}

// ---------------------------------------------------------------------------------------------
// Consent

std::optional<QString> CopilotModel::providerAwaitingConsent(const assistant::BrainProvider &provider) const
{
    const assistant::BrainEgress egress = provider.egress();
    if (egress.isOnDevice())
        return std::nullopt;
    if (m_permissions && m_permissions->hasConsent(provider.consentDestination()))
        return std::nullopt;
    return egress.provider.isEmpty() ? provider.consentDestination().provider : egress.provider;
}

bool CopilotModel::mustNotSend(const Provider &provider,
                               const std::optional<readiness::AssistantFallback::Resolution> &fallback)
{
    if (m_phase.blocksSending())
        return true;
    if (!provider) {
        setPhase(Phase::NeedsAssistant);
        return true;
    }
    const std::optional<assistant::AssistantDestination> expected = expectedDestination(fallback);
    if (!expected || provider->consentDestination() != *expected) {
        // The route changed under the caller: ask again for the assistant chosen now.
        setPhase(Phase::Idle);
        const Provider current = currentProvider();
        if (current && current != provider)
            (void)mustNotSend(current, std::nullopt);
        return true;
    }
    if (!provider->consentDestination().isUsable()) {
        // No consent could ever be recorded for this address, so the card would never go away.
        setPhase(Phase::NeedsAssistant);
        appendNote(invalidAddressNote());
        return true;
    }
    if (const std::optional<QString> awaiting = providerAwaitingConsent(*provider)) {
        setConsentCard(provider->consentDestination(), false);
        setPhase(PhaseState::needsConsent(*awaiting));
        return true;
    }
    return false;
}

void CopilotModel::allowCloudSending(bool sendFrames)
{
    if (m_phase.kind() != Phase::NeedsConsent)
        return;
    std::optional<assistant::AssistantDestination> due;
    if (m_consentCardIsPublish) {
        if (m_setup.copyRoute)
            due = m_setup.copyRoute().consentDestination();
    } else if (const Provider provider = nextRoute().provider) {
        due = provider->consentDestination();
    }
    if (m_consentCardDestination && due && *m_consentCardDestination == *due && m_setup.settings &&
        m_setup.settings->assistant()->grantAssistantConsent(*m_consentCardDestination)) {
        m_setup.settings->assistant()->setCopilotSendsFrames(sendFrames);
        setPhase(Phase::Idle);
        startLoad(false);
        return;
    }
    if (due) {
        setConsentCard(due, m_consentCardIsPublish);
        setPhase(PhaseState::needsConsent(due->provider));
    } else {
        setConsentCard(std::nullopt, m_consentCardIsPublish);
        setPhase(Phase::Idle);
    }
}

void CopilotModel::recheckConsentOnLoad()
{
    if (m_phase.kind() != Phase::NeedsConsent || !m_consentCardDestination)
        return;
    const Provider provider = nextRoute().provider;
    if (provider && provider->consentDestination() == *m_consentCardDestination && m_permissions &&
        m_permissions->hasConsent(*m_consentCardDestination))
        setPhase(Phase::Idle);
}

QString CopilotModel::consentDestinationLabel() const
{
    return m_consentCardDestination ? m_consentCardDestination->displayLabel() : m_providerName;
}

QString CopilotModel::consentCardProvider() const
{
    return m_consentCardDestination ? m_consentCardDestination->provider : QString();
}

QString CopilotModel::consentCardOrigin() const
{
    return m_consentCardDestination ? m_consentCardDestination->origin : QString();
}

// ---------------------------------------------------------------------------------------------
// Loading

void CopilotModel::startLoad(bool keepRoute)
{
    recheckConsentOnLoad();
    if (m_phase.kind() != Phase::Idle)
        return;
    if (resumePendingRetry())
        return;
    const Route route = m_contentSent ? nextRoute() : Route{currentProvider(), std::nullopt};
    if (mustNotSend(route.provider, route.fallback))
        return;
    setPhase(Phase::Loading);
    setIsSending(true);
    support::detach(performLoad(route.provider, keepRoute, m_exchange->begin()));
}

bool CopilotModel::resumePendingRetry()
{
    if (!m_pendingRetryTurn)
        return false;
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
    const auto settle = qScopeGuard([guard] { guard.succeed(); });

    const bool frames = m_setup.settings && m_setup.settings->assistant()->copilotSendsFrames();
    const readiness::AssistantFallback::Purpose purpose =
        frames ? readiness::AssistantFallback::Purpose::copilotImages
               : readiness::AssistantFallback::Purpose::copilotText;

    std::optional<readiness::AssistantFallback::Resolution> fallback;
    if (keepRoute || m_contentSent) {
        if (m_conversationFallback && m_setup.settings && m_conversationFallback->current(*m_setup.settings))
            fallback = m_conversationFallback;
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
            if (!guard.still())
                co_return;
            setIsSending(false);
            setPhase(Phase::Idle);
            appendNote(assistantChangedNote());
            (void)mustNotSend(currentProvider(), std::nullopt);
            co_return;
        }
        if (!guard.still())
            co_return;
    }

    m_conversationFallback = fallback;
    (void)currentProvider();
    setRunNote(std::nullopt);

    const Provider assistant = fallback && fallback->brain ? fallback->brain : provider;
    if (!assistant) {
        setIsSending(false);
        setPhase(Phase::NeedsAssistant);
        co_return;
    }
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
    if (!guard.still() || outcome == PrimeOutcome::cancelled)
        co_return;
    setIsSending(false);
}

// ---------------------------------------------------------------------------------------------
// Turns

bool CopilotModel::send(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_isSending)
        return false;
    const Route route = nextRoute();
    if (mustNotSend(route.provider, route.fallback))
        return false;
    const CopilotMessage turn = CopilotMessage::make(CopilotMessage::Role::user, trimmed);
    appendMessage(turn);
    startTurnTask(turn, route, false);
    return true;
}

void CopilotModel::retrySend(const CopilotMessage &message)
{
    const Route route = nextRoute();
    if (mustNotSend(route.provider, route.fallback)) {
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
    m_exchange->cancel();
    support::detach(performSend(message, route.provider, route.fallback, isRetry, m_exchange->begin()));
}

void CopilotModel::retryAfterFailure()
{
    if (m_phase.kind() != Phase::Degraded || m_isSending)
        return;
    if (!messages().isEmpty() && messages().last().role == CopilotMessage::Role::user) {
        retrySend(messages().last());
        return;
    }
    setPendingRetryTurn(std::nullopt);
    setPhase(Phase::Idle);
    startLoad(m_primerFailedAfterSend);
}

QCoro::Task<> CopilotModel::performSend(CopilotMessage message, Provider provider,
                                        std::optional<readiness::AssistantFallback::Resolution> fallback,
                                        bool isRetry, execution::RunGuard guard)
{
    const auto settle = qScopeGuard([guard] { guard.succeed(); });
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (mustNotSend(provider, fallback)) {
        holdBackUnsentTurn(message, isRetry);
        co_return;
    }

    if (m_primedDestination && *m_primedDestination != provider->consentDestination()) {
        QCoro::Task<PrimeOutcome> priming = prime(provider, fallback, message.id, guard);
        const PrimeOutcome outcome = co_await std::move(priming);
        if (!alive.still() || outcome == PrimeOutcome::cancelled)
            co_return;
        if (outcome == PrimeOutcome::failed) {
            setIsSending(false);
            co_return;
        }
        if (outcome == PrimeOutcome::refused || mustNotSend(provider, fallback)) {
            holdBackUnsentTurn(message, isRetry);
            co_return;
        }
    }

    QCoro::Task<std::optional<project::RedactionStand>> reading = readStand();
    const std::optional<project::RedactionStand> stand = co_await std::move(reading);
    if (!guard.still())
        co_return;
    retireHistoryIfStandChanged(message.id, stand);
    const QString prompt = buildConversationPrompt(message.text, message.id);
    if (mustNotSend(provider, fallback)) {
        holdBackUnsentTurn(message, isRetry);
        co_return;
    }

    auto attempt = std::make_shared<SendAttempt>();
    QCoro::Task<SparResult> exchange = trySpar(provider, fallback, prompt, {}, attempt, guard.token());
    const SparResult result = co_await std::move(exchange);
    if (!alive.still())
        co_return;
    if (attempt->started)
        m_contentSent = true;
    if (!guard.still())
        co_return;
    const auto failureNote = [&] {
        if (attempt->started && fallback)
            setRunNote(fallback->note(false));
    };

    switch (result.failure) {
    case SparResult::Failure::assistant:
        qCCritical(Log::engine).noquote() << u"copilot send failed (%1):"_s.arg(m_providerName)
                                          << Log::priv(result.brainError->diagnosticDescription());
        failureNote();
        setPhase(PhaseState::degraded(*result.brainError));
        setIsSending(false);
        co_return;
    case SparResult::Failure::gate:
        failureNote();
        setIsSending(false);
        setPhase(Phase::Idle);
        (void)mustNotSend(currentProvider(), std::nullopt);
        co_return;
    case SparResult::Failure::other:
        qCCritical(Log::engine).noquote()
            << u"copilot send failed (%1):"_s.arg(m_providerName) << Log::priv(result.otherText);
        failureNote();
        setPhase(PhaseState::degraded(assistant::BrainError::launchFailed(result.otherText)));
        setIsSending(false);
        co_return;
    case SparResult::Failure::none:
        break;
    }

    if (fallback)
        setRunNote(fallback->note(true));
    QCoro::Task<> answering = takeAnswer(result.answer, provider->displayName());
    co_await std::move(answering);
    if (!alive.still())
        co_return;
    if (m_phase.kind() == Phase::Idle || m_phase.kind() == Phase::Degraded)
        setPhase(Phase::Chatting);
    setIsSending(false);
}

// One gated send with its failure sorted out for the caller; never throws.
QCoro::Task<CopilotModel::SparResult>
CopilotModel::trySpar(Provider provider, std::optional<readiness::AssistantFallback::Resolution> fallback,
                      QString prompt, QList<QByteArray> images, std::shared_ptr<SendAttempt> attempt,
                      support::CancellationToken cancel)
{
    SparResult result;
    try {
        QCoro::Task<QString> exchange = gatedSpar(std::move(provider), std::move(fallback), std::move(prompt),
                                                  std::move(images), std::move(attempt), std::move(cancel));
        result.answer = co_await std::move(exchange);
    } catch (const assistant::BrainError &error) {
        result.failure = SparResult::Failure::assistant;
        result.brainError = error;
    } catch (const support::OperationCancelled &) {
        result.failure = SparResult::Failure::gate;
    } catch (const std::exception &error) {
        result.failure = SparResult::Failure::other;
        result.otherText = QString::fromUtf8(error.what());
    } catch (...) {
        result.failure = SparResult::Failure::other;
        result.otherText = u"unknown error"_s;
    }
    co_return result;
}

QCoro::Task<QString> CopilotModel::gatedSpar(Provider provider,
                                             std::optional<readiness::AssistantFallback::Resolution> fallback,
                                             QString prompt, QList<QByteArray> images,
                                             std::shared_ptr<SendAttempt> attempt,
                                             support::CancellationToken cancel)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    assistant::AssistantSendContext caller;
    caller.permissions = m_permissions;
    caller.sendsImages = !images.isEmpty();
    caller.cancellation = cancel;
    assistant::AssistantSendRun request = assistant::AssistantSendRun::to(
        provider->consentDestination(), provider->egress().isOnDevice(), !images.isEmpty(), m_permissions,
        [alive, this, fallback]() -> std::optional<assistant::AssistantDestination> {
            if (!alive.still())
                return std::nullopt;
            return expectedDestination(fallback);
        });
    const assistant::BrainNarrationInput input = m_setup.brainInput;
    std::function<QCoro::Task<QString>(assistant::AssistantSendContext)> operation =
        [attempt, provider, prompt, input,
         images](assistant::AssistantSendContext context) -> QCoro::Task<QString> {
        attempt->started = true;
        return provider->spar(std::move(context), prompt, input, images);
    };
    QCoro::Task<QString> exchange =
        assistant::AssistantSendGate::run<QString>(caller, request, std::move(operation));
    QString answer = co_await std::move(exchange);
    co_return answer;
}

void CopilotModel::cancel()
{
    // A question whose answer was on its way stands in the thread with a word why none came.
    const bool turnOpen = m_isSending && m_phase.kind() != Phase::Loading && !messages().isEmpty() &&
                          messages().last().role == CopilotMessage::Role::user;
    stopWork();
    if (turnOpen)
        appendNote(panelClosedNote());
}

void CopilotModel::stopWork()
{
    m_exchange->cancel();
    if (m_voiceProposalTask) {
        m_voiceProposalTask->cancel();
        m_voiceProposalTask.reset();
    }
    m_publishPhase->cancel();
    setIsSending(false);
    if (m_phase.kind() == Phase::Loading)
        setPhase(Phase::Idle);
}

// ---------------------------------------------------------------------------------------------
// Priming and prompts

QCoro::Task<std::optional<project::RedactionStand>> CopilotModel::readStand() const
{
    const StandReader reader = m_setup.readRedactionStand;
    const QString editDir = m_setup.folder.path();
    QFuture<std::optional<project::RedactionStand>> reading =
        QtConcurrent::run([reader, editDir] { return reader(editDir); });
    std::optional<project::RedactionStand> stand = co_await reading;
    co_return stand;
}

QCoro::Task<CopilotModel::PrimeOutcome>
CopilotModel::prime(Provider provider, std::optional<readiness::AssistantFallback::Resolution> fallback,
                    std::optional<QUuid> currentTurn, execution::RunGuard guard)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (mustNotSend(provider, fallback))
        co_return PrimeOutcome::refused;
    const auto framesOn = [alive, this] {
        return alive.still() && m_setup.settings && m_setup.settings->assistant()->copilotSendsFrames();
    };
    const bool imagesAllowed =
        framesOn() &&
        (!fallback || fallback->purpose == readiness::AssistantFallback::Purpose::copilotImages);

    QCoro::Task<CopilotContext> building =
        m_setup.contextBuilder(m_setup.folder.path(), m_setup.sourcePath, imagesAllowed);
    CopilotContext built = co_await std::move(building);
    if (!guard.still())
        co_return PrimeOutcome::cancelled;

    QCoro::Task<std::optional<project::RedactionStand>> reading = readStand();
    const std::optional<project::RedactionStand> marks = co_await std::move(reading);
    if (!guard.still())
        co_return PrimeOutcome::cancelled;
    QCoro::Task<CopilotContext> rechecking =
        CopilotOverviewBuilder::recheckedBeforeSendOnWorker(std::move(built), m_setup.folder.path());
    CopilotContext context = co_await std::move(rechecking);
    const QString editDir = m_setup.folder.path();
    QFuture<QString> resolving =
        QtConcurrent::run([editDir] { return assistant::OutputLanguage::resolve(editDir); });
    const QString language = co_await resolving;
    if (!guard.still())
        co_return PrimeOutcome::cancelled;
    m_context = context;
    m_contextStand = marks;
    retireHistoryIfStandChanged(currentTurn, marks);

    const QString primer = CopilotBriefing::textPrimer(context, m_setup.brainInput, language);
    QList<QByteArray> images;
    if (imagesAllowed && framesOn()) {
        for (const CopilotKeyframe &keyframe : context.keyframes)
            images.append(keyframe.jpegData);
    }
    if (mustNotSend(provider, fallback))
        co_return PrimeOutcome::refused;
    if (imagesAllowed && framesOn() && images.isEmpty() && context.framesWithheld)
        appendNote(reason(*context.framesWithheld));

    auto attempt = std::make_shared<SendAttempt>();
    QCoro::Task<SparResult> exchange = trySpar(provider, fallback, primer, images, attempt, guard.token());
    const SparResult result = co_await std::move(exchange);
    if (!alive.still())
        co_return PrimeOutcome::cancelled;
    if (attempt->started)
        m_contentSent = true;
    if (!guard.still())
        co_return PrimeOutcome::cancelled;

    const auto failureNote = [&] {
        if (attempt->started)
            setRunNote(fallback ? std::optional(fallback->note(false)) : std::nullopt);
    };
    switch (result.failure) {
    case SparResult::Failure::assistant:
        qCCritical(Log::engine).noquote() << u"copilot primer failed (%1):"_s.arg(m_providerName)
                                          << Log::priv(result.brainError->diagnosticDescription());
        m_primerFailedAfterSend = attempt->started;
        failureNote();
        setPhase(PhaseState::degraded(*result.brainError));
        co_return PrimeOutcome::failed;
    case SparResult::Failure::gate:
        failureNote();
        setPhase(Phase::Idle);
        (void)mustNotSend(currentProvider(), std::nullopt);
        co_return PrimeOutcome::refused;
    case SparResult::Failure::other:
        qCCritical(Log::engine).noquote()
            << "copilot primer unexpected error:" << Log::priv(result.otherText);
        m_primerFailedAfterSend = attempt->started;
        failureNote();
        setPhase(PhaseState::degraded(assistant::BrainError::launchFailed(result.otherText)));
        co_return PrimeOutcome::failed;
    case SparResult::Failure::none:
        break;
    }

    m_primedDestination = provider->consentDestination();
    m_primerFailedAfterSend = false;
    setRunNote(fallback ? std::optional(fallback->note(true)) : std::nullopt);
    QCoro::Task<> answering = takeAnswer(result.answer, provider->displayName());
    co_await std::move(answering);
    if (!alive.still())
        co_return PrimeOutcome::cancelled;
    setPhase(Phase::Chatting);
    co_return PrimeOutcome::primed;
}

QCoro::Task<> CopilotModel::takeAnswer(QString answer, QString providerName)
{
    const std::optional<CopilotProposal> proposal = CopilotProposal::extract(answer);
    appendMessage(CopilotMessage::make(CopilotMessage::Role::assistant, stripProposalBlock(answer),
                                       std::move(providerName)));
    QCoro::Task<> handling = handleProposal(proposal);
    co_await std::move(handling);
}

QString CopilotModel::buildConversationPrompt(const QString &latestUserText, const QUuid &excluding) const
{
    QStringList pieces;
    if (m_context) {
        const assistant::BrainNarrationInput &input = m_setup.brainInput;
        pieces << u"Projekt: \""_s + input.projectName + u"\" ("_s + input.grade + u"-Schnitt, "_s +
                      QString::number(input.cutCount) + u" Schnitte)"_s;
    }
    QStringList history;
    for (const CopilotMessage &message : messages()) {
        if (message.id == excluding || m_retiredMessageIDs.contains(message.id))
            continue;
        history << (message.role == CopilotMessage::Role::user ? u"User: "_s : u"Assistant: "_s) +
                       CopilotBriefing::leadingCharacters(message.text, 300);
    }
    if (!history.isEmpty())
        pieces << u"Bisheriger Chat:\n"_s + history.join(u'\n');
    pieces << u"User: "_s + latestUserText;
    pieces << CopilotProposal::systemInstruction();
    return pieces.join(u"\n\n"_s);
}

void CopilotModel::holdBackUnsentTurn(const CopilotMessage &message, bool isRetry)
{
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
    const std::optional<project::RedactionStand> previous = m_historyStand;
    const bool wasRecorded = m_historyStandRecorded;
    m_historyStand = now;
    m_historyStandRecorded = true;

    QList<QUuid> candidates;
    for (const CopilotMessage &message : messages()) {
        if ((!current || message.id != *current) && !m_retiredMessageIDs.contains(message.id))
            candidates.append(message.id);
    }
    if (candidates.isEmpty())
        return;
    if (now && previous && *now == *previous)
        return;
    for (const QUuid &id : std::as_const(candidates))
        m_retiredMessageIDs.insert(id);
    if (wasRecorded) {
        const CopilotMessage note = CopilotMessage::make(CopilotMessage::Role::assistant, retirementNote());
        m_retiredMessageIDs.insert(note.id);
        appendMessage(note);
    }
}

// ---------------------------------------------------------------------------------------------
// Proposals

QCoro::Task<> CopilotModel::handleProposal(std::optional<CopilotProposal> proposal)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!proposal || !proposal->asksForAction()) {
        setPendingProposal(std::nullopt);
        co_return;
    }
    const preferences::AutonomyLevel level = m_setup.settings ? m_setup.settings->autoCut()->autonomyLevel()
                                                              : preferences::AutonomyLevel::standard;
    if (level == preferences::AutonomyLevel::aggressive || level == preferences::AutonomyLevel::automatic) {
        const quint64 applicationsBefore = m_proposalApplications;
        QCoro::Task<> applying = acceptProposal(*proposal);
        co_await std::move(applying);
        if (!alive.still())
            co_return;
        // A proposal the write gate kept waiting wrote no result; an older one is not this one's.
        if (m_proposalApplications != applicationsBefore && m_proposalResult) {
            appendNote(autoAppliedPrefix() + *m_proposalResult);
            setProposalResult(std::nullopt);
        }
        co_return;
    }
    // A new proposal takes the place of the last one's confirmation: the card that shows it must
    // offer its own Apply, not wait behind "Confirmed".
    setProposalResult(std::nullopt);
    setPendingProposal(proposal);
}

QCoro::Task<> CopilotModel::acceptProposal(CopilotProposal proposal)
{
    if (isExecutingProposal())
        co_return;
    if (project::EDLWriteGate::refusal(m_setup.folder.path(), project::EDLWriteGate::Owner::surface())) {
        setPendingProposal(proposal);
        co_return;
    }
    ++m_proposalApplications;
    setIsExecutingProposal(true);
    setPendingProposal(std::nullopt);

    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<CopilotProposalApplication::Outcome> applying =
        CopilotProposalApplication::apply(proposal, {m_setup.pauseMapModel, m_setup.cutGradeModel}, alive);
    const CopilotProposalApplication::Outcome outcome = co_await std::move(applying);
    if (outcome.abandoned || !alive.still())
        co_return;
    QStringList lines = outcome.lines;
    if (!outcome.stopped && proposal.startPublish.value_or(false)) {
        if (startPublishPhase())
            lines << tr("Publish phase started (%1 + thumbnail are being created; no upload).",
                        "proposal result")
                         .arg(support::EditFolder::name(support::EditFile::youtubeMd));
    }

    setIsExecutingProposal(false);
    setProposalResult(lines.isEmpty() ? tr("No action performed.", "proposal result: nothing to do")
                                      : lines.join(u'\n'));
}

void CopilotModel::acceptPendingProposal()
{
    if (m_pendingProposal)
        support::detach(acceptProposal(*m_pendingProposal));
}

void CopilotModel::dismissProposal()
{
    setPendingProposal(std::nullopt);
}

void CopilotModel::clearConfirmation()
{
    setProposalResult(std::nullopt);
}

QString CopilotModel::proposalRefusal() const
{
    return project::EDLWriteGate::refusal(m_setup.folder.path(), project::EDLWriteGate::Owner::surface())
        .value_or(QString());
}

QString CopilotModel::stripProposalBlock(const QString &text)
{
    const qsizetype open = text.indexOf(u"```json"_s, 0, Qt::CaseInsensitive);
    if (open < 0)
        return text;
    const QString before = text.left(open).trimmed();
    const qsizetype bodyStart = open + 7;
    const qsizetype close = text.indexOf(u"```"_s, bodyStart);
    if (close < 0)
        return before;
    const QString after = text.mid(close + 3).trimmed();
    QStringList kept;
    if (!before.isEmpty())
        kept << before;
    if (!after.isEmpty())
        kept << after;
    return kept.join(u"\n\n"_s);
}

// ---------------------------------------------------------------------------------------------
// Voice

bool CopilotModel::voiceContextAllowed() const
{
    if (m_phase.blocksSending())
        return false;
    const assistant::AssistantDestination &voice = assistant::AssistantDestination::voice();
    if (!voice.isUsable() || !m_permissions || !m_permissions->hasConsent(voice))
        return false;
    // The provider in use, without touching the header's name.
    Provider provider = m_setup.liveProvider ? m_setup.liveProvider() : nullptr;
    if (!provider)
        provider = m_setup.provider;
    if (!provider)
        return false;
    const assistant::AssistantDestination destination = provider->consentDestination();
    if (!destination.isUsable())
        return false;
    return provider->egress().isOnDevice() || m_permissions->hasConsent(destination);
}

QCoro::Task<QString> CopilotModel::voiceSessionInstructions(std::optional<QString> persona)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!persona) {
        const QString editDir = m_setup.folder.path();
        QFuture<QString> resolving =
            QtConcurrent::run([editDir] { return assistant::OutputLanguage::resolve(editDir); });
        const QString language = co_await resolving;
        persona = u"Du bist der Lumvarde-Copilot. Antworte knapp und auf "_s +
                  assistant::OutputLanguage::displayName(language) + u'.';
        if (!alive.still())
            co_return *persona;
    }
    if (!voiceContextAllowed() || !m_contextStand)
        co_return *persona;
    QCoro::Task<std::optional<project::RedactionStand>> reading = readStand();
    const std::optional<project::RedactionStand> now = co_await std::move(reading);
    if (!alive.still() || !now || !m_contextStand || *now != *m_contextStand || !voiceContextAllowed())
        co_return *persona;
    co_return CopilotBriefing::voiceInstructions(*persona, m_context, m_setup.brainInput);
}

void CopilotModel::appendVoiceTurn(const QString &role, const QString &text)
{
    appendVoiceTurn(role == u"assistant"_s ? CopilotMessage::Role::assistant : CopilotMessage::Role::user,
                    text);
}

void CopilotModel::appendVoiceTurn(CopilotMessage::Role role, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    std::optional<CopilotProposal> proposal;
    QString display = trimmed;
    if (role == CopilotMessage::Role::assistant) {
        proposal = CopilotProposal::extract(trimmed);
        display = stripProposalBlock(trimmed);
    }
    if (!display.isEmpty())
        appendMessage(CopilotMessage::make(role, display));
    if (m_phase.kind() == Phase::Degraded || m_phase.kind() == Phase::Idle)
        setPhase(Phase::Chatting);
    if (!proposal)
        return;

    const std::optional<support::CancellationToken> previousEnd = m_voiceProposalEnd;
    support::CancellationToken cancel;
    support::CancellationToken end;
    m_voiceProposalTask = cancel;
    m_voiceProposalEnd = end;
    const CopilotProposal handed = *proposal;
    support::detach([](execution::RunGuard alive, CopilotModel *model,
                       std::optional<support::CancellationToken> previousEnd,
                       support::CancellationToken cancel, support::CancellationToken end,
                       CopilotProposal handed) -> QCoro::Task<> {
        if (previousEnd && !previousEnd->isCancelled()) {
            auto previousDone = qCoro(previousEnd->notifier(), &support::CancellationNotifier::cancelled);
            co_await previousDone;
        }
        if (!cancel.isCancelled() && alive.still() && model->voiceContextAllowed()) {
            QCoro::Task<> handling = model->handleProposal(handed);
            co_await std::move(handling);
        }
        end.cancel();
    }(execution::RunGuard::of(this), this, previousEnd, cancel, end, handed));
}

// ---------------------------------------------------------------------------------------------
// Publish phase

bool CopilotModel::publishRefusedByGate()
{
    bool refuse = m_phase.blocksSending();
    if (!refuse && m_setup.copyRoute) {
        const assistant::PublishCopyRoute route = m_setup.copyRoute();
        if (const std::optional<assistant::AssistantDestination> destination = route.consentDestination()) {
            if (!destination->isUsable()) {
                // The card could never record an allowance for this address.
                appendNote(invalidAddressNote());
                refuse = true;
            } else if (!route.isOnDevice() && !(m_permissions && m_permissions->hasConsent(*destination))) {
                setConsentCard(*destination, true);
                setPhase(PhaseState::needsConsent(destination->provider));
                refuse = true;
            }
        }
    }
    if (refuse)
        appendNote(publishNotStartedNote());
    return refuse;
}

CopilotPublishModel *CopilotModel::ensurePublishModel()
{
    if (!m_setup.engineClient || !m_setup.edlPath || !m_setup.transcriptPath)
        return nullptr;
    if (m_publishModel)
        return m_publishModel;
    CopilotPublishModel::Setup setup;
    setup.folder = m_setup.folder;
    setup.transcript = *m_setup.transcriptPath;
    setup.seriesPath = m_setup.seriesPath;
    setup.pollInterval = 0.25;
    setup.isApproved = m_setup.isApproved;
    setup.copyRoute = m_setup.copyRoute;
    setup.settings = m_setup.settings;
    setup.publishModel = m_setup.publishingModel;
    setup.keychainRead = m_setup.keychainRead;
    setup.youtubeTokenKeychain = m_setup.youtubeTokenKeychain;
    setup.projectStore = m_setup.projectStore;
    setup.registry = m_setup.registry;
    if (m_setup.publishAssets)
        setup.assets = *m_setup.publishAssets;
    auto *model = new CopilotPublishModel(*m_setup.engineClient, std::move(setup), this);
    connect(model, &CopilotPublishModel::phaseChanged, this, &CopilotModel::noteRunningJobChange);
    setPublishModel(model);
    return model;
}

CopilotPublishModel *CopilotModel::publishModelToStart()
{
    if (publishRefusedByGate())
        return nullptr;
    CopilotPublishModel *model = ensurePublishModel();
    if (!model) {
        appendNote(publishUnavailableNote());
        return nullptr;
    }
    return model->isBusy() ? nullptr : model;
}

bool CopilotModel::startPublishPhase()
{
    CopilotPublishModel *model = publishModelToStart();
    if (!model || m_publishPhase->isRunning())
        return false;
    setPhase(Phase::Publishing);
    support::detach(runPublishPhaseTask(m_publishPhase->begin()));
    return true;
}

QCoro::Task<> CopilotModel::runPublishPhaseTask(execution::RunGuard guard)
{
    QPointer<CopilotPublishModel> model = m_publishModel;
    if (publishRefusedByGate()) {
        guard.succeed();
        co_return;
    }
    if (model) {
        QCoro::Task<> starting = model->start(guard.token());
        co_await std::move(starting);
    }
    if (!guard.still())
        co_return;
    (void)publishRefusedByGate();
    guard.succeed();
}

QCoro::Task<> CopilotModel::beginPublishPhase()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QPointer<CopilotPublishModel> model = publishModelToStart();
    if (!model)
        co_return;
    setPhase(Phase::Publishing);
    QCoro::Task<> starting = model->start();
    co_await std::move(starting);
    if (!alive.still())
        co_return;
    (void)publishRefusedByGate();
}

void CopilotModel::startBeginPublishPhase()
{
    support::detach(beginPublishPhase());
}

void CopilotModel::teardownPublishModel()
{
    setPublishModel(nullptr);
    if (m_phase.kind() == Phase::Publishing)
        setPhase(Phase::Chatting);
}

// ---------------------------------------------------------------------------------------------
// Job-bearing surface

bool CopilotModel::hasRunningJob() const
{
    return m_isSending || (m_publishModel && m_publishModel->isBusy());
}

void CopilotModel::cancelRunningJobs()
{
    stopWork();
    if (m_publishModel)
        m_publishModel->cancel();
}

void CopilotModel::noteRunningJobChange()
{
    const bool running = hasRunningJob();
    if (running == m_lastHasRunningJob)
        return;
    m_lastHasRunningJob = running;
    Q_EMIT hasRunningJobChanged();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString CopilotModel::assistantChangedNote()
{
    return tr("The assistant changed while it was being checked. Nothing was sent. Close and reopen the "
              "Copilot to start with the current assistant.",
              "Copilot chat note");
}

QString CopilotModel::panelClosedNote()
{
    return tr("Stopped: the panel was closed before the answer came.", "Copilot chat note");
}

QString CopilotModel::invalidAddressNote()
{
    return tr("The assistant's address cannot be used: check it in Settings › Assistant. Nothing was sent.",
              "Copilot chat note");
}

QString CopilotModel::retirementNote()
{
    return tr(
        "The earlier chat was not sent again: the cut's redactions changed or could not be checked, and it "
        "may quote words you redacted. The assistant starts from the current cut.",
        "Copilot chat note");
}

QString CopilotModel::publishNotStartedNote()
{
    return tr("Publish phase not started: the Copilot sends nothing until the question above is settled.",
              "Copilot chat note");
}

QString CopilotModel::publishUnavailableNote()
{
    return tr("Publish phase unavailable: no publish context linked.", "Copilot chat note");
}

QString CopilotModel::autoAppliedPrefix()
{
    return tr("Applied automatically (can be undone): ", "Copilot auto-apply chat note");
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

QVariantMap CopilotModel::pendingProposalMap() const
{
    if (!m_pendingProposal)
        return {};
    const CopilotProposal &proposal = *m_pendingProposal;
    QVariantList toggles;
    for (const CopilotProposal::PauseToggle &toggle :
         proposal.keepCutPauses.value_or(QList<CopilotProposal::PauseToggle>()))
        toggles.append(QVariantMap{{u"pauseID"_s, toggle.pauseID}, {u"keep"_s, toggle.keep}});
    const std::optional<execution::EngineClient::CutGrade> grade = proposal.resolvedGrade();
    return QVariantMap{
        {u"summary"_s, proposal.summary},
        {u"keepCutPauses"_s, toggles},
        {u"hasKeepCutPauses"_s, proposal.keepCutPauses.has_value()},
        {u"setGrade"_s, proposal.setGrade.value_or(QString())},
        {u"hasSetGrade"_s, proposal.setGrade.has_value()},
        {u"resolvedGrade"_s, grade ? execution::EngineClient::gradeName(*grade) : QString()},
        {u"startPublish"_s, proposal.startPublish.value_or(false)},
    };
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
    m_isSending = sending;
    Q_EMIT isSendingChanged();
    noteRunningJobChange();
}

void CopilotModel::setRunNote(const std::optional<QString> &note)
{
    if (support::assignIfChanged(m_runNote, note))
        Q_EMIT runNoteChanged();
}

void CopilotModel::setProviderName(const QString &name)
{
    if (m_providerName == name)
        return;
    m_providerName = name;
    Q_EMIT providerNameChanged();
    if (!m_consentCardDestination)
        Q_EMIT consentCardChanged();
}

void CopilotModel::showInHeader(const Provider &provider)
{
    if (provider == m_headerProvider && !m_headerName.isEmpty())
        return;
    m_headerProvider = provider;
    const QString name = provider ? provider->unconfirmedDisplayName() : QString();
    if (m_headerName != name) {
        m_headerName = name;
        Q_EMIT headerNameChanged();
    }
    if (provider)
        support::detach(confirmHeaderName(provider));
}

QCoro::Task<> CopilotModel::confirmHeaderName(Provider provider)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const QString name = co_await provider->servedDisplayName();
    if (!alive.still() || m_headerProvider != provider || m_headerName == name)
        co_return;
    m_headerName = name;
    Q_EMIT headerNameChanged();
}

void CopilotModel::setPendingProposal(const std::optional<CopilotProposal> &proposal)
{
    if (support::assignIfChanged(m_pendingProposal, proposal))
        Q_EMIT pendingProposalChanged();
}

void CopilotModel::setProposalResult(const std::optional<QString> &result)
{
    if (support::assignIfChanged(m_proposalResult, result))
        Q_EMIT proposalResultChanged();
}

void CopilotModel::setConsentCard(const std::optional<assistant::AssistantDestination> &destination,
                                  bool isPublish)
{
    if (sameDestination(m_consentCardDestination, destination) && m_consentCardIsPublish == isPublish)
        return;
    m_consentCardDestination = destination;
    m_consentCardIsPublish = isPublish;
    Q_EMIT consentCardChanged();
}

void CopilotModel::setPendingRetryTurn(const std::optional<QUuid> &id)
{
    const bool waited = m_pendingRetryTurn.has_value();
    m_pendingRetryTurn = id;
    if (waited != m_pendingRetryTurn.has_value())
        Q_EMIT hasWaitingQuestionChanged();
}

void CopilotModel::setPublishModel(CopilotPublishModel *model)
{
    if (m_publishModel == model)
        return;
    CopilotPublishModel *previous = m_publishModel;
    m_publishModel = model;
    if (previous) {
        // A run of the dropped phase must not go on writing under a card that no longer exists.
        previous->cancel();
        previous->deleteLater();
    }
    Q_EMIT publishModelChanged();
    noteRunningJobChange();
}

} // namespace lumvarde::copilot
