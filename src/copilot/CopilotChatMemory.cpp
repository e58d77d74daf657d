/*
 * Keeps what a conversation may still quote: the project context and the set of messages that must
 * not be repeated. Before a prompt is built, retireIfStandChanged() is meant to compare the
 * redaction stand with the one held and retire older messages when it differs;
 * conversationPrompt() then leaves the retired ones out. Retiring affects the prompts only, as the
 * chat list itself is never changed here.
 */
#include "copilot/CopilotChatMemory.h"

#include "copilot/CopilotBriefing.h"
#include "copilot/CopilotProposal.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

void CopilotChatMemory::rememberContext(CopilotContext context, std::optional<project::RedactionStand> stand)
{
    m_context = std::move(context);
    m_contextStand = std::move(stand);
}

bool CopilotChatMemory::retireIfStandChanged(const QList<CopilotMessage> &chat,
                                             const std::optional<QUuid> &current,
                                             const std::optional<project::RedactionStand> &now)
{
    // The old stand is saved and the new one recorded before any return, so that the next call
    // compares with this one even if there was nothing to retire.
    const std::optional<project::RedactionStand> previous = m_historyStand;
    const bool wasRecorded = m_historyStandRecorded;
    m_historyStand = now;
    m_historyStandRecorded = true;

    QList<QUuid> candidates;
    for (const CopilotMessage &message : chat) {
        // The message given as `current` is spared, and those already retired aren't counted
        // again.
        if ((!current || message.id != *current) && !m_retired.contains(message.id))
            candidates.append(message.id);
    }
    if (candidates.isEmpty())
        return false;
    // Two known, equal stands are needed to keep the history. An unknown stand on either side
    // counts as changed, even if both are unknown.
    if (now && previous && *now == *previous)
        return false;
    for (const QUuid &id : std::as_const(candidates))
        m_retired.insert(id);
    // True tells the caller that messages were retired against an earlier recorded stand. If none
    // had been recorded, they are retired all the same but the result is false.
    return wasRecorded;
}

QString CopilotChatMemory::conversationPrompt(const QList<CopilotMessage> &chat,
                                              const assistant::BrainNarrationInput &input,
                                              const QString &latestUserText, const QUuid &excluding) const
{
    QStringList pieces;
    // The context serves only as a switch here: the line itself is filled from `input`.
    if (m_context) {
        pieces << u"Projekt: \""_s + input.projectName + u"\" ("_s + input.grade + u"-Schnitt, "_s +
                      QString::number(input.cutCount) + u" Schnitte)"_s;
    }
    QStringList history;
    for (const CopilotMessage &message : chat) {
        if (message.id == excluding || m_retired.contains(message.id))
            continue;
        // Older messages are cut to 300 characters each to bound their share of the prompt, while
        // the latest user text below goes in whole.
        history << (message.role == CopilotMessage::Role::user ? u"User: "_s : u"Assistant: "_s) +
                       CopilotBriefing::leadingCharacters(message.text, 300);
    }
    if (!history.isEmpty())
        pieces << u"Bisheriger Chat:\n"_s + history.join(u'\n');
    pieces << u"User: "_s + latestUserText;
    pieces << CopilotProposal::systemInstruction();
    return pieces.join(u"\n\n"_s);
}

} // namespace lumvarde::copilot
