#pragma once

#include "assistant/BrainProvider.h"
#include "copilot/CopilotContext.h"
#include "copilot/CopilotMessage.h"
#include "project/RedactionStand.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumvarde::copilot {

// What the Copilot's later prompts may carry. It keeps the context the opening message was
// prepared from, with the redaction stand it was prepared under, and the messages no later
// prompt may quote: once the cut's redactions change (or cannot be checked), the chat so far may
// hold words redacted since and is retired. From what is left it words the prompt of a later
// turn. A plain value; GUI thread.
class CopilotChatMemory
{
public:
    // The opening message was prepared from `context` under `stand`.
    void rememberContext(CopilotContext context, std::optional<project::RedactionStand> stand);
    [[nodiscard]] const std::optional<CopilotContext> &context() const { return m_context; }
    [[nodiscard]] const std::optional<project::RedactionStand> &contextStand() const
    {
        return m_contextStand;
    }

    // Records the stand read now. When it is not the one recorded last (or either is unknown),
    // every message of `chat` but `current` is retired. True when a note owes the user the reason:
    // something was retired and a stand had been recorded before.
    [[nodiscard]] bool retireIfStandChanged(const QList<CopilotMessage> &chat,
                                            const std::optional<QUuid> &current,
                                            const std::optional<project::RedactionStand> &now);
    void retire(const QUuid &id) { m_retired.insert(id); }
    [[nodiscard]] const QSet<QUuid> &retired() const { return m_retired; }

    // A later turn's prompt: the project line (once a context was sent), the chat so far without
    // `excluding` and the retired messages (each cut to its first 300 characters), the new
    // question and the proposal instruction, separated by empty lines.
    [[nodiscard]] QString conversationPrompt(const QList<CopilotMessage> &chat,
                                             const assistant::BrainNarrationInput &input,
                                             const QString &latestUserText, const QUuid &excluding) const;

private:
    std::optional<CopilotContext> m_context;
    std::optional<project::RedactionStand> m_contextStand;
    std::optional<project::RedactionStand> m_historyStand;
    bool m_historyStandRecorded = false;
    QSet<QUuid> m_retired;
};

} // namespace lumvarde::copilot
