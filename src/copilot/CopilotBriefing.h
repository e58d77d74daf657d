#pragma once

#include "assistant/BrainProvider.h"
#include "copilot/CopilotContext.h"

#include <QString>

#include <optional>

// The German texts the Copilot hands to an assistant beside the chat itself: the opening message
// of a conversation, its answer-language line, the minute-and-second form of a length, and the
// instructions of a realtime voice session. Pure functions; any thread.
namespace lumvarde::copilot::CopilotBriefing {

// The opening message: the role and project line, the context's overview (when it has one), the
// cut line with its first-assessment request, the answer-language line (not for German) and the
// proposal instruction, separated by empty lines. Carries no transcript text.
[[nodiscard]] QString textPrimer(const CopilotContext &context, const assistant::BrainNarrationInput &input,
                                 const QString &language);

// "Antworte auf <language name>." for a language other than German; none for German.
[[nodiscard]] std::optional<QString> answerLanguageLine(const QString &language);

// A length as the cockpit writes it (support::formatTimecode): "1:06" for 65.9, "1:22" for 81.7,
// "1:02:05" from an hour on; "0:00" for a length that is not a finite positive number.
[[nodiscard]] QString mmss(double seconds);

// The persona alone without a context; otherwise the persona, the project line, the previous
// episode (first 120 characters, when there is one) and the short proposal instruction, one per
// line. No keyframe list and no youtube.md excerpt.
[[nodiscard]] QString voiceInstructions(const QString &persona, const std::optional<CopilotContext> &context,
                                        const assistant::BrainNarrationInput &input);

// The five-line form of the proposal block's instruction that a voice session gets.
[[nodiscard]] QString shortProposalInstruction();

// The first `count` characters as the user sees them (grapheme clusters); a shorter text whole.
[[nodiscard]] QString leadingCharacters(const QString &text, int count);

} // namespace lumvarde::copilot::CopilotBriefing
