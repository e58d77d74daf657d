/*
 * Picks a substitute when the selected assistant proves signed out, not installed or unreachable.
 * resolve() probes the selected back end, then walks the fixed candidate order, checking
 * destination and consent before a candidate's probe and again after it, and returns the first one
 * that is ready as a snapshot. Because settings can change during a wait, they are compared with
 * the values read at the start after each probe. mayFallBack() applies the same consent rules
 * without probing, and Resolution::current() checks the snapshot again at the time of use.
 */
#include "readiness/AssistantFallback.h"

#include "preferences/Settings.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

namespace {

// Consent is looked up by the destination's key, not by the provider token, so it belongs to where
// the data goes.
bool hasConsent(const assistant::AssistantDestination &destination, const preferences::Settings &settings)
{
    return settings.assistant()->copilotCloudConsent().contains(destination.key());
}

struct Placement
{
    assistant::AssistantDestination destination;
    bool onDevice = false;
};

// Where a candidate would send data of this purpose; none when its route goes nowhere.
std::optional<Placement> placementOf(AssistantFallback::Purpose purpose,
                                     const AssistantFallback::Candidate &candidate)
{
    // The destination must be that of the part which will carry the data. Publishing texts and
    // subtitles go by the candidate's route, while the other purposes go through its back end, so
    // each group asks its own source.
    switch (purpose) {
    case AssistantFallback::Purpose::publishCopy:
    case AssistantFallback::Purpose::englishSubtitles: {
        const auto destination = candidate.route.consentDestination();
        if (!destination)
            return std::nullopt;
        return Placement{*destination, candidate.route.isOnDevice()};
    }
    case AssistantFallback::Purpose::vision:
    case AssistantFallback::Purpose::copilotText:
    case AssistantFallback::Purpose::copilotImages:
        break;
    }
    if (!candidate.readinessSubject)
        return std::nullopt;
    return Placement{candidate.readinessSubject->consentDestination(),
                     candidate.readinessSubject->egress().isOnDevice()};
}

// The candidate order doubles as the list of assistants that can be replaced. A selected local
// endpoint is excluded, and a token outside the list, such as "openrouter", has no fallback
// either.
bool fallsBackFrom(const QString &token)
{
    return token != u"local"_s && AssistantFallback::candidateOrder().contains(token);
}

} // namespace

const QStringList &AssistantFallback::candidateOrder()
{
    // Built once and never destroyed before program end, so the loop in doResolve() can keep its
    // reference to the list across a suspension.
    static const QStringList order{u"claude"_s, u"codex"_s, u"gemini"_s, u"local"_s};
    return order;
}

AssistantFallback::AssistantFallback(QPointer<preferences::Settings> settings, Probe probe,
                                     MakeCandidate makeCandidate)
    : m_settings(std::move(settings)), m_probe(std::move(probe)), m_makeCandidate(std::move(makeCandidate))
{
}

bool AssistantFallback::permits(Purpose purpose, const assistant::AssistantDestination &destination,
                                bool onDevice, const preferences::Settings &settings)
{
    if (!destination.isUsable())
        return false;
    // Being on the device replaces consent, but not the frame setting: vision with frames switched
    // off is refused even for a local endpoint. Subtitles that leave the device need two consents,
    // the general one and their own.
    switch (purpose) {
    case Purpose::publishCopy:
    case Purpose::copilotText:
        return onDevice || hasConsent(destination, settings);
    case Purpose::englishSubtitles:
        return onDevice ||
               (hasConsent(destination, settings) && settings.assistant()->hasSubtitleConsent(destination));
    case Purpose::vision:
    case Purpose::copilotImages:
        if (!settings.assistant()->copilotSendsFrames())
            return false;
        return onDevice || hasConsent(destination, settings);
    }
    return false;
}

QString AssistantFallback::reasonText(const assistant::BrainReadiness &readiness)
{
    switch (readiness.kind()) {
    case assistant::BrainReadiness::Kind::needsLogin:
        return QCoreApplication::translate("AssistantFallback", "not signed in", "Run note reason");
    case assistant::BrainReadiness::Kind::needsInstall:
        return QCoreApplication::translate("AssistantFallback", "not installed", "Run note reason");
    // resolve() passes on only three kinds, so from there this branch means unreachable.
    default:
        break;
    }
    return QCoreApplication::translate("AssistantFallback", "not reachable", "Run note reason");
}

std::optional<assistant::AssistantDestination>
AssistantFallback::Resolution::current(const preferences::Settings &settings) const
{
    // Both destinations matter: a changed selection may make the fallback needless, and a changed
    // fallback address is not the one whose consent was checked.
    if (settings.assistant()->brainProvider() != selectedToken ||
        settings.assistant()->assistantDestination(selectedToken) != selectedDestination ||
        settings.assistant()->assistantDestination(actualToken) != destination)
        return std::nullopt;
    return destination;
}

QString AssistantFallback::Resolution::note(bool succeeded) const
{
    const QString fallback = destination.displayLabel();
    const QString selected = selectedDestination.displayLabel();
    const QString why = reasonText(reason);
    // The three texts are inserted by one arg() call, so a "%1" inside a label is not taken for a
    // placeholder.
    if (succeeded)
        return QCoreApplication::translate("AssistantFallback", "Ran via %1 instead of %2 (%3).",
                                           "Run note after a fallback assistant succeeded")
            .arg(fallback, selected, why);
    return QCoreApplication::translate("AssistantFallback", "Tried via %1 instead of %2 (%3).",
                                       "Run note after a fallback assistant failed")
        .arg(fallback, selected, why);
}

bool AssistantFallback::mayFallBack(Purpose purpose) const
{
    if (!m_settings)
        return false;
    const preferences::Settings &settings = *m_settings;
    const QString selected = settings.assistant()->brainProvider();
    if (!fallsBackFrom(selected))
        return false;
    // One permitted candidate is enough for true. That is only a possibility: resolve() may still
    // find none, because readiness and the candidate's actual route are not examined here.
    for (const QString &token : candidateOrder()) {
        if (token == selected)
            continue;
        bool onDevice = false;
        // Without a back end to ask, the configured URL tells whether the local endpoint is on
        // this computer. If it is not, consent cannot make it qualify.
        if (token == u"local"_s) {
            if (!assistant::AssistantDestination::isOnDeviceURL(settings.assistant()->brainLocalBaseURL()))
                continue;
            onDevice = true;
        }
        if (permits(purpose, settings.assistant()->assistantDestination(token), onDevice, settings))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<AssistantFallback::Resolution>>
AssistantFallback::resolve(Purpose purpose, std::function<bool()> isCurrent,
                           support::CancellationToken cancel) const
{
    // The object is copied into the coroutine, so the caller's AssistantFallback may be destroyed
    // while a probe is outstanding.
    return doResolve(*this, purpose, std::move(isCurrent), std::move(cancel));
}

QCoro::Task<std::optional<AssistantFallback::Resolution>>
AssistantFallback::doResolve(AssistantFallback self, Purpose purpose, std::function<bool()> isCurrent,
                             support::CancellationToken cancel)
{
    if (!self.m_settings)
        co_return std::nullopt;
    const QString selectedToken = self.m_settings->assistant()->brainProvider();
    if (!fallsBackFrom(selectedToken))
        co_return std::nullopt;
    // The reason for falling back comes from probing the selected assistant; with nothing to probe
    // there is no ground to replace it.
    const std::optional<Candidate> selected = self.m_makeCandidate(selectedToken);
    if (!selected || !selected->readinessSubject)
        co_return std::nullopt;
    const assistant::AssistantDestination selectedDestination =
        self.m_settings->assistant()->assistantDestination(selectedToken);

    // Captures by reference stay valid across waits because the variables live in the coroutine's
    // frame. An empty isCurrent counts as still current.
    const auto stopIfSuperseded = [&] {
        if (cancel.isCancelled() || (isCurrent && !isCurrent()))
            throw support::OperationCancelled();
    };
    // The user may change the settings while a probe is outstanding.
    const auto checkUnchanged = [&] {
        // The null test must precede the dereferences, since the settings object may be gone after
        // a wait. Once this check has passed, the code up to the next wait uses the settings
        // without testing again.
        stopIfSuperseded();
        if (!self.m_settings || self.m_settings->assistant()->brainProvider() != selectedToken ||
            self.m_settings->assistant()->assistantDestination(selectedToken) != selectedDestination)
            throw support::OperationCancelled();
    };

    stopIfSuperseded();
    const assistant::BrainReadiness reason = co_await self.m_probe(selected->readinessSubject);
    checkUnchanged();
    switch (reason.kind()) {
    case assistant::BrainReadiness::Kind::needsLogin:
    case assistant::BrainReadiness::Kind::needsInstall:
    case assistant::BrainReadiness::Kind::unreachable:
        break;
    case assistant::BrainReadiness::Kind::ready:
    case assistant::BrainReadiness::Kind::needsKey:
    case assistant::BrainReadiness::Kind::unknown:
        co_return std::nullopt;
    }

    for (const QString &token : candidateOrder()) {
        if (token == selectedToken)
            continue;
        const std::optional<Candidate> candidate = self.m_makeCandidate(token);
        if (!candidate || !candidate->readinessSubject)
            continue;
        const std::optional<Placement> placement = placementOf(purpose, *candidate);
        // A candidate built for another destination than the settings name would be void at once,
        // because Resolution::current() compares against the settings.
        if (!placement || placement->destination != self.m_settings->assistant()->assistantDestination(token))
            continue;
        // A local endpoint on another computer never stands in.
        if (token == u"local"_s && !placement->onDevice)
            continue;
        // Asked before the probe, so a destination the rules forbid is not even contacted to see
        // if it is ready.
        if (!permits(purpose, placement->destination, placement->onDevice, *self.m_settings))
            continue;
        stopIfSuperseded();
        const assistant::BrainReadiness readiness = co_await self.m_probe(candidate->readinessSubject);
        checkUnchanged();
        if (!readiness.isReady())
            continue;
        // Consent may have been withdrawn during the probe.
        if (!permits(purpose, placement->destination, placement->onDevice, *self.m_settings))
            continue;
        Resolution resolution;
        resolution.purpose = purpose;
        resolution.selectedToken = selectedToken;
        resolution.selectedDestination = selectedDestination;
        resolution.actualToken = token;
        resolution.destination = placement->destination;
        resolution.onDevice = placement->onDevice;
        resolution.route = candidate->route;
        resolution.brain = candidate->readinessSubject;
        // This is the selected assistant's readiness, which note() explains, not that of the
        // candidate, which is ready here.
        resolution.reason = reason;
        co_return resolution;
    }
    co_return std::nullopt;
}

} // namespace lumvarde::readiness
