#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainReadiness.h"
#include "assistant/PublishCopyRoute.h"
#include "support/Cancellation.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::readiness {

// The choice of an assistant for one purpose when the selected one is not usable right now (not
// signed in, not installed, endpoint unreachable): the first other assistant that is ready and
// that the consent rules allow for that kind of data. It never sends anything itself, and it never
// picks a destination the rules forbid for the purpose. A feature that runs on the outcome binds
// its gated run to Resolution::current() and shows Resolution::note() afterwards.
//
// A value: copies share the settings, the probe and the candidate builder. GUI thread.
class AssistantFallback
{
public:
    enum class Purpose { publishCopy, englishSubtitles, vision, copilotText, copilotImages };

    // What a provider token stands for: the back end whose readiness counts, and its route for
    // text that is written for the project.
    struct Candidate
    {
        std::shared_ptr<const assistant::BrainProvider> readinessSubject;
        assistant::PublishCopyRoute route;
    };

    // The outcome of a successful fallback: a snapshot, usable while current() gives its
    // destination.
    struct Resolution
    {
        Purpose purpose = Purpose::publishCopy;
        QString selectedToken;
        assistant::AssistantDestination selectedDestination;
        QString actualToken;
        assistant::AssistantDestination destination;
        bool onDevice = false;
        // Used by publishCopy and englishSubtitles.
        assistant::PublishCopyRoute route;
        // Used by the other purposes.
        std::shared_ptr<const assistant::BrainProvider> brain;
        // Why the selected assistant was skipped.
        assistant::BrainReadiness reason;

        // `destination` while the settings still select `selectedToken` at `selectedDestination`
        // and `actualToken` still sends to `destination`; none otherwise.
        [[nodiscard]] std::optional<assistant::AssistantDestination>
        current(const preferences::Settings &settings) const;
        // "Ran via <fallback> instead of <selected> (<reason>)." after success, "Tried via …"
        // after a failure.
        [[nodiscard]] QString note(bool succeeded) const;
    };

    using Probe = std::function<QCoro::Task<assistant::BrainReadiness>(
        std::shared_ptr<const assistant::BrainProvider>)>;
    using MakeCandidate = std::function<std::optional<Candidate>(const QString &token)>;

    // The fixed order in which other assistants are tried: claude, codex, gemini, local.
    [[nodiscard]] static const QStringList &candidateOrder();

    AssistantFallback(QPointer<preferences::Settings> settings, Probe probe, MakeCandidate makeCandidate);

    // The fallback to use for `purpose`, or none to use the selected assistant (the local
    // endpoint, an unknown token, an assistant that is ready, needs a key or cannot be told, or
    // no qualifying candidate). Probes run one after another. Throws OperationCancelled when
    // `cancel` fires, `isCurrent` answers false, or the selection changes while a probe runs.
    [[nodiscard]] QCoro::Task<std::optional<Resolution>>
    resolve(Purpose purpose, std::function<bool()> isCurrent, support::CancellationToken cancel = {}) const;

    // Whether the consent rules leave room for another assistant for this purpose, from the
    // settings alone: nothing is probed and no back end is built.
    [[nodiscard]] bool mayFallBack(Purpose purpose) const;

    // Whether data of `purpose` may go to the destination.
    [[nodiscard]] static bool permits(Purpose purpose, const assistant::AssistantDestination &destination,
                                      bool onDevice, const preferences::Settings &settings);
    // "not signed in", "not installed", "not reachable".
    [[nodiscard]] static QString reasonText(const assistant::BrainReadiness &readiness);

    [[nodiscard]] const QPointer<preferences::Settings> &settings() const { return m_settings; }
    [[nodiscard]] const MakeCandidate &makeCandidate() const { return m_makeCandidate; }

private:
    static QCoro::Task<std::optional<Resolution>> doResolve(AssistantFallback self, Purpose purpose,
                                                            std::function<bool()> isCurrent,
                                                            support::CancellationToken cancel);

    QPointer<preferences::Settings> m_settings;
    Probe m_probe;
    MakeCandidate m_makeCandidate;
};

} // namespace lumvarde::readiness
