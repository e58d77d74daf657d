/*
 * Answers the English subtitle step's questions about where subtitle text may go, and runs the
 * sends to that place. The selected assistant is worked out from the settings at each call, while
 * resolved fallbacks are kept in a hash under a handle and looked up again by later checks and
 * sends. The engine's send and the JSON completion take the same path: a context is built for the
 * destination, a transport run is made from it, and the send gate runs the operation. A fallback
 * must be resolved by this object before the object can answer for it.
 */
#include "export/FallbackSubtitleAssistant.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProviderOption.h"
#include "preferences/Settings.h"

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

constexpr auto kPurpose = readiness::AssistantFallback::Purpose::englishSubtitles;

// A stored provider that is not among the offered ones counts as "local", so an unknown name in
// the settings still leads to one of the known choices. Every reader of the selection here goes
// through this function, which keeps the destination and the on-device answer in agreement.
QString selectedToken(const preferences::Settings &settings)
{
    const QString token = settings.assistant()->brainProvider();
    return assistant::BrainProviderOption::offeredProviders().contains(token) ? token : u"local"_s;
}

} // namespace

FallbackSubtitleAssistant::FallbackSubtitleAssistant(QPointer<preferences::Settings> settings,
                                                     QPointer<assistant::AssistantPermissions> permissions,
                                                     RouteFactory selectedRoute,
                                                     std::optional<readiness::AssistantFallback> fallback)
    : m_settings(std::move(settings)), m_permissions(std::move(permissions)),
      m_selectedRoute(std::move(selectedRoute)), m_fallback(std::move(fallback))
{
}

// Only an engine endpoint carries a base URL and a model; for an app-generated route both stay at
// their defaults. The none kind returns early, so no destination or device flag is copied for it.
SubtitleRoute FallbackSubtitleAssistant::subtitleRoute(const assistant::PublishCopyRoute &route)
{
    SubtitleRoute result;
    switch (route.kind()) {
    case assistant::PublishCopyRoute::Kind::appGenerated:
        result.kind = SubtitleRoute::Kind::AppGenerated;
        break;
    case assistant::PublishCopyRoute::Kind::engineEndpoint:
        result.kind = SubtitleRoute::Kind::EngineEndpoint;
        result.baseUrl = route.baseURL();
        result.model = route.model();
        break;
    case assistant::PublishCopyRoute::Kind::none:
        return SubtitleRoute::none();
    }
    result.consentDestination = route.consentDestination();
    result.isOnDevice = route.isOnDevice();
    return result;
}

assistant::AssistantDestination FallbackSubtitleAssistant::selectedDestination() const
{
    // Without settings there is no selection to name, so a fixed pair stands in for it. permits()
    // answers false in the same situation, so nothing is permitted to go there.
    if (!m_settings)
        return {u"local"_s, u"invalid"_s};
    return m_settings->assistant()->assistantDestination(selectedToken(*m_settings));
}

bool FallbackSubtitleAssistant::selectedIsOnDevice() const
{
    // Both halves are needed: the local provider with a base URL that does not pass the on-device
    // test counts as a remote destination.
    return m_settings && selectedToken(*m_settings) == u"local"_s &&
           assistant::AssistantDestination::isOnDeviceURL(m_settings->assistant()->brainLocalBaseURL());
}

QString FallbackSubtitleAssistant::displayLabel(const assistant::AssistantDestination &destination) const
{
    return destination.displayLabel();
}

SubtitleRoute FallbackSubtitleAssistant::selectedRoute() const
{
    // Either one missing gives the none route, so a caller gets a route it can test instead of a
    // call on an empty function.
    if (!m_settings || !m_selectedRoute)
        return SubtitleRoute::none();
    return subtitleRoute(m_selectedRoute());
}

QCoro::Task<std::optional<SubtitleFallback>> FallbackSubtitleAssistant::resolveFallback()
{
    if (!m_fallback)
        co_return std::nullopt;
    // The export may let go of its assistant while the probes run; a shared one stays until the
    // resolution is recorded.
    const std::shared_ptr<FallbackSubtitleAssistant> keep = weak_from_this().lock();
    // The export checks its own run token after this returns.
    const readiness::AssistantFallback fallback = *m_fallback;
    auto resolving = fallback.resolve(kPurpose, [] { return true; });
    const std::optional<readiness::AssistantFallback::Resolution> resolution = co_await std::move(resolving);
    if (!resolution)
        co_return std::nullopt;
    SubtitleFallback result;
    result.route = subtitleRoute(resolution->route);
    result.destination = resolution->destination;
    // Both notes are taken now, one for a fallback that worked and one for a fallback that was
    // only tried, because the caller learns the ending later.
    result.succeededNote = resolution->note(true);
    result.triedNote = resolution->note(false);
    // Handles start at 1 and rise by one, so the first two resolutions get 1 and 2 and never share
    // an entry. Entries are not removed, so a handle stays good for as long as this object lives.
    result.handle = m_nextHandle++;
    m_resolutions.insert(result.handle, *resolution);
    co_return result;
}

// Tells where the run would send at this moment, for comparison with where it was meant to go.
// Without a fallback that is the selected assistant; with one it is whatever its resolution still
// stands for.
std::optional<assistant::AssistantDestination>
FallbackSubtitleAssistant::liveDestination(const std::optional<SubtitleFallback> &fallback) const
{
    if (!m_settings)
        return std::nullopt;
    if (!fallback)
        return selectedDestination();
    const auto resolution = m_resolutions.constFind(fallback->handle);
    // An unknown handle gives none and does not fall through to the selected assistant, which is a
    // different destination from the one the caller asked about.
    if (resolution == m_resolutions.cend())
        return std::nullopt;
    return resolution->current(*m_settings);
}

bool FallbackSubtitleAssistant::permits(const assistant::AssistantDestination &destination,
                                        bool onDevice) const
{
    return m_settings && readiness::AssistantFallback::permits(kPurpose, destination, onDevice, *m_settings);
}

// Builds the context that the checks and both sends share. The scope holds two questions, where
// the assistant sends now and whether subtitle text may go there, and each is answered from the
// settings at the moment it is asked, not from their state when the context was made.
assistant::AssistantSendContext
FallbackSubtitleAssistant::contextFor(const assistant::AssistantDestination &destination, bool onDevice,
                                      support::CancellationToken cancel) const
{
    assistant::AssistantSendContext context;
    context.permissions = m_permissions;
    context.cancellation = std::move(cancel);
    // The checks may run after this object is gone (a run outlives its caller's frame), so they
    // hold copies, and a guarded pointer to the settings.
    QPointer<preferences::Settings> settings = m_settings;
    // This is a snapshot: a fallback resolved after this point is unknown to the context. The hash
    // shares its data until one side changes, so the copy costs little.
    const auto resolutions = m_resolutions;
    context.scope = assistant::AssistantSendScope{
        m_permissions,
        // A fallback's run holds while its resolution does; any other run while the selected
        // assistant still sends there.
        [settings, resolutions, destination]() -> std::optional<assistant::AssistantDestination> {
            if (!settings)
                return std::nullopt;
            const assistant::AssistantDestination selectedNow =
                settings->assistant()->assistantDestination(selectedToken(*settings));
            // With A selected and a fallback resolved to B, a context for B finds the resolution
            // and reports its current destination. A context for A matches no such entry and
            // reports the selection, which becomes C once the user switches to C and so no longer
            // agrees with A. If the selection itself moves to B, the last condition makes the
            // selection answer instead of the resolution.
            for (const readiness::AssistantFallback::Resolution &resolution : resolutions) {
                if (resolution.destination == destination && resolution.destination != selectedNow)
                    return resolution.current(*settings);
            }
            return selectedNow;
        },
        [settings, destination, onDevice] {
            return settings &&
                   readiness::AssistantFallback::permits(kPurpose, destination, onDevice, *settings);
        }};
    return context;
}

// Builds a new context for each check, so the settings of this moment decide. The token is a
// default one and not the run's, so a cancelled run has to be noticed by the caller.
void FallbackSubtitleAssistant::checkBeforeSend(const assistant::AssistantDestination &destination,
                                                bool onDevice)
{
    assistant::AssistantSendGate::check(contextFor(destination, onDevice, {}), destination, onDevice, false);
}

void FallbackSubtitleAssistant::checkAfterAnswer(const assistant::AssistantDestination &destination,
                                                 bool onDevice)
{
    // The selection or the consent may have changed while the assistant was working, so the same
    // question is put again before the answer is used. It needs the destination and device flag
    // the send was made with.
    assistant::AssistantSendGate::check(contextFor(destination, onDevice, {}), destination, onDevice, false);
}

// Wraps a send made by the engine in a gated run. The arguments come by value because the
// coroutine suspends and may outlast the caller's own variables.
QCoro::Task<>
FallbackSubtitleAssistant::runEngineSend(assistant::AssistantDestination destination, bool onDevice,
                                         support::CancellationToken cancel,
                                         std::function<QCoro::Task<>(support::CancellationToken)> send)
{
    assistant::AssistantSendContext caller = contextFor(destination, onDevice, std::move(cancel));
    // The run is made from the context, so this must come before the context is moved into the
    // gate below.
    assistant::AssistantSendRun run =
        assistant::AssistantSendGate::transportRun(caller, destination, onDevice, false);
    // The captured send lives in the closure and not in the coroutine's frame, so the operation
    // has to stay alive until its task has ended.
    std::function<QCoro::Task<>(assistant::AssistantSendContext)> operation =
        [send = std::move(send)](assistant::AssistantSendContext context) -> QCoro::Task<> {
        // The send gets the token of the context the gate hands over, not the one given to this
        // method, so a stop by the gate can reach it.
        QCoro::Task<> sending = send(context.cancellation);
        co_await std::move(sending);
    };
    auto running =
        assistant::AssistantSendGate::runErased(std::move(caller), std::move(run), std::move(operation));
    co_await std::move(running);
}

// Asks the back end behind an app-generated route for an answer that follows the schema. The route
// holds only a destination, so the back end is found again here, among the resolved fallbacks
// first and then in the selected assistant.
QCoro::Task<QString> FallbackSubtitleAssistant::completeJSON(const SubtitleRoute &route, QString prompt,
                                                             QString schema,
                                                             support::CancellationToken cancel)
{
    // Other kinds have no back end in the app to ask, and without a destination there is nothing
    // to bind the gated run to. Both end as a cancellation, before any text is sent.
    if (route.kind != SubtitleRoute::Kind::AppGenerated || !route.consentDestination)
        throw support::OperationCancelled();
    const assistant::AssistantDestination destination = *route.consentDestination;
    const bool onDevice = route.isOnDevice;
    // The back end of the route: a fallback's, or the selected assistant's as it stands now. A
    // selection that moved elsewhere meanwhile is not asked.
    std::shared_ptr<const assistant::StructuredCopyBrain> brain;
    for (const readiness::AssistantFallback::Resolution &resolution : std::as_const(m_resolutions)) {
        // The kind is compared as well as the destination, so a fallback that goes through the
        // engine's endpoint is passed over even when it names the same place.
        if (resolution.destination == destination &&
            resolution.route.kind() == assistant::PublishCopyRoute::Kind::appGenerated)
            brain = resolution.route.brain();
    }
    if (!brain && m_selectedRoute) {
        const assistant::PublishCopyRoute selected = m_selectedRoute();
        if (selected.kind() == assistant::PublishCopyRoute::Kind::appGenerated &&
            selected.consentDestination() == destination)
            brain = selected.brain();
    }
    // No back end fits the destination any longer, for instance because the selection moved from A
    // to C. This is reported as a cancelled operation and not as an assistant's failure.
    if (!brain)
        throw support::OperationCancelled();

    assistant::AssistantSendContext caller = contextFor(destination, onDevice, cancel);
    assistant::AssistantSendRun run =
        assistant::AssistantSendGate::transportRun(caller, destination, onDevice, false);
    // The closure shares ownership of the back end, so it survives a change of selection while the
    // answer is outstanding.
    std::function<QCoro::Task<QString>(assistant::AssistantSendContext)> operation =
        [brain, prompt, schema](assistant::AssistantSendContext context) -> QCoro::Task<QString> {
        return brain->completeJSON(std::move(context), prompt, schema);
    };
    // The exchange is awaited inside the try block so that an error raised during the wait is
    // caught here too.
    try {
        auto exchange = assistant::AssistantSendGate::run<QString>(std::move(caller), std::move(run),
                                                                   std::move(operation));
        co_return co_await std::move(exchange);
    } catch (const assistant::BrainError &error) {
        // The assistant layer's error becomes the export's own type, keeping the description and
        // the diagnostic text apart. Other exceptions, cancellation among them, pass through
        // unchanged.
        throw SubtitleAssistantFailure(error.description(), error.diagnosticDescription());
    }
}

} // namespace lumvarde
