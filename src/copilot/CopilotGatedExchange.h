#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"
#include "support/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// One prompt of the Copilot, with its pictures, sent to the assistant through the send gate: the
// gate checks the destination before anything leaves and keeps checking it until the answer is
// in. The outcome sorts the answer from the kinds of failure and says whether the assistant was
// called at all. GUI thread.
namespace lumvarde::copilot::CopilotGatedExchange {

struct Request
{
    std::shared_ptr<const assistant::BrainProvider> provider;
    QPointer<assistant::AssistantPermissions> permissions;
    assistant::BrainNarrationInput input;
    QString prompt;
    QList<QByteArray> images;
    // Where sends go now; the gate refuses once this is not the provider's destination.
    std::function<std::optional<assistant::AssistantDestination>()> expectedDestination;
    support::CancellationToken cancel;
};

struct Outcome
{
    enum class Failure { none, assistant, gate, other };
    Failure failure = Failure::none;
    // With Failure::assistant.
    std::optional<assistant::BrainError> brainError;
    // With Failure::other: the exception's text.
    QString otherText;
    QString answer;
    // The assistant was called: content may have left, whatever came of it.
    bool started = false;

    // A failure as the chat shows it: the assistant's error, else a launch failure with the text.
    [[nodiscard]] assistant::BrainError error() const;
    // A failure as the log records it.
    [[nodiscard]] QString diagnostic() const;
};

// Never throws: every failure comes back in the outcome.
[[nodiscard]] QCoro::Task<Outcome> send(Request request);

} // namespace lumvarde::copilot::CopilotGatedExchange
