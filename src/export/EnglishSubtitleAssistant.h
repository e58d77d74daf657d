#pragma once

#include "assistant/AssistantDestination.h"
#include "execution/EngineError.h"
#include "support/Cancellation.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

// Who writes the English subtitles: an assistant back end of the application that answers
// JSON-schema requests, an OpenAI-compatible endpoint the engine calls itself, or nobody.
struct SubtitleRoute
{
    enum class Kind { None, AppGenerated, EngineEndpoint };

    Kind kind = Kind::None;
    // Where a request goes; none for a route without a destination (nobody set up).
    std::optional<assistant::AssistantDestination> consentDestination;
    // Whether nothing leaves this computer.
    bool isOnDevice = true;
    // EngineEndpoint: the endpoint's absolute address and its model (may be empty). The route's
    // key never travels to the engine, so it is not held here.
    QString baseUrl;
    QString model;

    [[nodiscard]] static SubtitleRoute none() { return {}; }
};

// The outcome of a provider fallback for the subtitles: the assistant that stands in for the
// selected one. A snapshot; `handle` lets the assistant layer find its own record again.
struct SubtitleFallback
{
    SubtitleRoute route;
    assistant::AssistantDestination destination;
    // "Ran via … instead of … (…)." and "Tried via … instead of … (…)."
    QString succeededNote;
    QString triedNote;
    quint64 handle = 0;

    [[nodiscard]] QString note(bool succeeded) const { return succeeded ? succeededNote : triedNote; }
};

// An assistant failed; `description` is the sentence for the user, `diagnostic` the safe text
// for the log (never the tool's raw output).
class SubtitleAssistantFailure : public std::exception
{
public:
    SubtitleAssistantFailure(QString description, QString diagnostic)
        : m_description(std::move(description)), m_diagnostic(std::move(diagnostic))
    {
    }
    [[nodiscard]] const QString &description() const { return m_description; }
    [[nodiscard]] const QString &diagnostic() const { return m_diagnostic; }
    [[nodiscard]] const char *what() const noexcept override { return "assistant failed"; }

private:
    QString m_description;
    QString m_diagnostic;
};

// What the export's English subtitles need of the assistant layer: the selected assistant and
// its route, the provider fallback for the subtitle purpose, the consent rule for subtitles, the
// send gate's checks and one structured ask. The export decides, from these answers, whether and
// where the subtitles may go and words every outcome itself.
//
// A refusal of the consent gate, a changed selection and a cancellation are thrown as
// OperationCancelled (they carry no text; the export words them). An assistant's own failure is
// a SubtitleAssistantFailure. GUI thread only.
class EnglishSubtitleAssistant
{
public:
    virtual ~EnglishSubtitleAssistant() = default;

    // The selected provider's destination (the settings' destination of the selected token, a
    // token that is not offered counting as "local").
    [[nodiscard]] virtual assistant::AssistantDestination selectedDestination() const = 0;
    // Whether the selected provider is the local endpoint and that endpoint lies on this
    // computer.
    [[nodiscard]] virtual bool selectedIsOnDevice() const = 0;
    // The destination's label for the user ("Claude Code", "LM Studio on 192.168.1.4", …).
    [[nodiscard]] virtual QString displayLabel(const assistant::AssistantDestination &destination) const = 0;
    // The route of the selected assistant.
    [[nodiscard]] virtual SubtitleRoute selectedRoute() const = 0;

    // Whether a fallback chooser exists at all.
    [[nodiscard]] virtual bool hasFallbackChooser() const = 0;
    // The stand-in for the selected assistant, or none to use the selected one. Throws
    // OperationCancelled when the selection changed while it probed.
    [[nodiscard]] virtual QCoro::Task<std::optional<SubtitleFallback>> resolveFallback() = 0;
    // The fallback's destination while it still holds, or, without a fallback, the current
    // selected destination; none when the fallback no longer holds.
    [[nodiscard]] virtual std::optional<assistant::AssistantDestination>
    liveDestination(const std::optional<SubtitleFallback> &fallback) const = 0;

    // Whether subtitle text may go to the destination.
    [[nodiscard]] virtual bool permits(const assistant::AssistantDestination &destination,
                                       bool onDevice) const = 0;

    // The gate's check right before a send, and again after an answer: throws OperationCancelled
    // when consent for the destination is gone.
    virtual void checkBeforeSend(const assistant::AssistantDestination &destination, bool onDevice) = 0;
    virtual void checkAfterAnswer(const assistant::AssistantDestination &destination, bool onDevice) = 0;

    // Runs `send`, the engine's own request to an endpoint route, as a gated run bound to
    // `destination`: the token `send` receives fires the moment consent for the destination is
    // withdrawn or the selection moves away from it (or `cancel` fires), and the run then ends in
    // OperationCancelled. `send` must stop when its token fires.
    [[nodiscard]] virtual QCoro::Task<>
    runEngineSend(assistant::AssistantDestination destination, bool onDevice,
                  support::CancellationToken cancel,
                  std::function<QCoro::Task<>(support::CancellationToken)> send)
    {
        checkBeforeSend(destination, onDevice);
        QCoro::Task<> sending = send(std::move(cancel));
        co_await std::move(sending);
        checkAfterAnswer(destination, onDevice);
    }

    // Asks the route's assistant back end for a JSON answer to `prompt` following `schema`.
    [[nodiscard]] virtual QCoro::Task<QString> completeJSON(const SubtitleRoute &route, QString prompt,
                                                            QString schema,
                                                            support::CancellationToken cancel) = 0;
};

} // namespace lumvarde
