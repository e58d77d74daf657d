#pragma once

#include "assistant/AssistantPermissions.h"
#include "assistant/PublishCopyRoute.h"
#include "export/EnglishSubtitleAssistant.h"
#include "readiness/AssistantFallback.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

namespace preferences {
class Settings;
}

// The English subtitles' view of the assistant layer: the selected assistant's route, built
// afresh from the settings whenever it is asked for, the provider fallback for the subtitle
// purpose, the subtitle consent rule and the send gate. Every ask to an assistant back end runs
// as a gated run bound to the assistant it was meant for, so a changed selection or withdrawn
// consent stops it. GUI thread.
class FallbackSubtitleAssistant : public EnglishSubtitleAssistant,
                                  public std::enable_shared_from_this<FallbackSubtitleAssistant>
{
public:
    using RouteFactory = std::function<assistant::PublishCopyRoute()>;

    // `selectedRoute` gives the selected assistant's route at the moment of asking; without a
    // `fallback` the selected assistant is always used.
    FallbackSubtitleAssistant(QPointer<preferences::Settings> settings,
                              QPointer<assistant::AssistantPermissions> permissions,
                              RouteFactory selectedRoute,
                              std::optional<readiness::AssistantFallback> fallback);

    [[nodiscard]] assistant::AssistantDestination selectedDestination() const override;
    [[nodiscard]] bool selectedIsOnDevice() const override;
    [[nodiscard]] QString displayLabel(const assistant::AssistantDestination &destination) const override;
    [[nodiscard]] SubtitleRoute selectedRoute() const override;
    [[nodiscard]] bool hasFallbackChooser() const override { return m_fallback.has_value(); }
    [[nodiscard]] QCoro::Task<std::optional<SubtitleFallback>> resolveFallback() override;
    [[nodiscard]] std::optional<assistant::AssistantDestination>
    liveDestination(const std::optional<SubtitleFallback> &fallback) const override;
    [[nodiscard]] bool permits(const assistant::AssistantDestination &destination,
                               bool onDevice) const override;
    void checkBeforeSend(const assistant::AssistantDestination &destination, bool onDevice) override;
    void checkAfterAnswer(const assistant::AssistantDestination &destination, bool onDevice) override;
    [[nodiscard]] QCoro::Task<>
    runEngineSend(assistant::AssistantDestination destination, bool onDevice,
                  support::CancellationToken cancel,
                  std::function<QCoro::Task<>(support::CancellationToken)> send) override;
    [[nodiscard]] QCoro::Task<QString> completeJSON(const SubtitleRoute &route, QString prompt,
                                                    QString schema,
                                                    support::CancellationToken cancel) override;

    // The export's picture of a route.
    [[nodiscard]] static SubtitleRoute subtitleRoute(const assistant::PublishCopyRoute &route);

private:
    // A context whose scope is the run to `destination`: current while the assistant it belongs
    // to still sends there, permitted while subtitle text may go there.
    [[nodiscard]] assistant::AssistantSendContext
    contextFor(const assistant::AssistantDestination &destination, bool onDevice,
               support::CancellationToken cancel) const;

    QPointer<preferences::Settings> m_settings;
    QPointer<assistant::AssistantPermissions> m_permissions;
    RouteFactory m_selectedRoute;
    std::optional<readiness::AssistantFallback> m_fallback;
    // The fallbacks handed out, by handle.
    QHash<quint64, readiness::AssistantFallback::Resolution> m_resolutions;
    quint64 m_nextHandle = 1;
};

} // namespace lumvarde
