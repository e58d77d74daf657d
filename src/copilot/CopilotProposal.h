#pragma once

#include "execution/EngineClient.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde::copilot {

// The one machine-readable element of a Copilot answer: a fenced JSON block at its end that asks
// to keep or cut named pauses, to change the cut level, or to start the publish phase.
//
// The block comes from an assistant and is untrusted. It can only pick one of the three preset
// cut levels, name pauses by their exact key and ask for the publish phase that uploads nothing;
// no text of it ever becomes a path, an argument or a command. Anything that does not decode
// strictly is no proposal.
//
// A plain value with pure static helpers; any thread.
struct CopilotProposal
{
    struct PauseToggle
    {
        // "<start ms>-<end ms>", matched to a pause by exact string equality.
        QString pauseID;
        // True: the pause stays in the video; false: it is cut.
        bool keep = false;

        friend bool operator==(const PauseToggle &, const PauseToggle &) = default;
    };

    QString summary;
    std::optional<QList<PauseToggle>> keepCutPauses;
    std::optional<QString> setGrade;
    std::optional<bool> startPublish;

    friend bool operator==(const CopilotProposal &, const CopilotProposal &) = default;

    // The text that teaches the block to the assistant, 38 lines without a final line feed.
    [[nodiscard]] static QString systemInstruction();
    // The key of a pause from start to end (seconds): each times 1000, rounded half away from zero,
    // joined by "-". Callers pass finite times.
    [[nodiscard]] static QString pauseID(double startS, double endS);
    // The key of a pause from 3.2 s to 5.1 s, the instruction's example.
    [[nodiscard]] static const QString &pauseIDExample();

    // The first "```json" block of an answer (the fence's letters in any case) as a proposal that
    // asks for at least one action; none for no block, an unclosed one, an empty one, one that
    // does not decode, or one that asks for nothing. A later block is never read.
    [[nodiscard]] static std::optional<CopilotProposal> extract(const QString &answer);
    // An answer as the chat shows it: its first "```json" block taken out (an unclosed one with
    // everything after it), the text before and after joined by an empty line.
    [[nodiscard]] static QString withoutBlock(const QString &text);

    // The strict decoder: "summary" text; "keepCutPauses", "setGrade", "startPublish" optional
    // (null is absent) of exact types; each toggle needs "pauseID" text and "keep" true or false.
    // Keys with underscores are matched after turning snake case into camel case; keys the
    // proposal does not define are ignored. None on any mismatch.
    [[nodiscard]] static std::optional<CopilotProposal> decode(const nlohmann::json &value);
    // "summary" always; the actions only when present.
    [[nodiscard]] nlohmann::json encoded() const;

    // A key as the decoder matches it: "keep_cut_pauses" → "keepCutPauses", "pause_id" → "pauseId".
    [[nodiscard]] static QString camelCasedKey(const QString &key);

    // The preset cut level that setGrade names, in any letter case; none for other text.
    [[nodiscard]] std::optional<execution::EngineClient::CutGrade> resolvedGrade() const;
    // The levels a proposal may set, as the prompts list them: each id in double quotes, joined
    // with ", " and, before the last, with `lastSeparator`.
    [[nodiscard]] static QString quotedGradeIds(const QString &lastSeparator);

    // Whether the proposal asks for anything: a non-empty toggle list, a cut level (any text) or
    // the publish start.
    [[nodiscard]] bool asksForAction() const;
};

} // namespace lumvarde::copilot
