#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::copilot {

// One picture of the source sent with the Copilot's opening message.
struct CopilotKeyframe
{
    // Position of its sample time in the list of sample times, from 0.
    int id = 0;
    // The requested time on the source.
    double timeS = 0;
    QByteArray jpegData;
    // The time of the frame actually decoded; the redaction check was made at this time.
    std::optional<double> actualTimeS;

    friend bool operator==(const CopilotKeyframe &, const CopilotKeyframe &) = default;
};

// Why no pictures go with the opening message.
enum class CopilotFramesWithheld { redactionWarningOpen, everyFrameAtAMark, changedBeforeSend, unreadable };

// The user text of a reason, shown as a chat note.
[[nodiscard]] QString reason(CopilotFramesWithheld withheld);

// The overview of a project that the Copilot's opening message carries beyond the cut: keyframes,
// the youtube.md draft when it is known to match the cut, and the channel's previous episode.
// A plain value.
struct CopilotContext
{
    QList<CopilotKeyframe> keyframes; // in the order of their sample times
    std::optional<QString> youtubeMDDraft;
    std::optional<QString> priorEpisodeSummary;
    std::optional<QDateTime> youtubeMDModified;
    // None when pictures are attached or were not asked for.
    std::optional<CopilotFramesWithheld> framesWithheld;

    // The German overview sections of the opening message: the draft's first 600 characters, the
    // previous episode and the keyframe section, separated by one empty line.
    [[nodiscard]] QString promptText() const;

    friend bool operator==(const CopilotContext &, const CopilotContext &) = default;
};

} // namespace lumvarde::copilot
