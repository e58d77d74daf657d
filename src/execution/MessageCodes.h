#pragma once

#include "execution/EngineError.h"
#include "execution/ProgressEvent.h"

#include <QString>

#include <optional>

namespace lumvarde::execution {

// The message codes an engine line may carry in "msg_code", so the application can show its own
// sentence instead of the engine's wording, decide how long a notice stays, and recognise
// refusals. A string that is not one of these is no code: the engine's own text is shown.
enum class MessageCode {
    // Fixed texts.
    CopyPlaceholderNoBrainEndpoint,
    CopyPlaceholderBrainParseFailed,
    CopyPlaceholderAssistantUnreachable,
    EpisodeBadgeSanitizeFailed,
    EpisodeNumberCorrected,
    SeriesManifestMissing,
    CopyJsonInvalid,
    ShortsSourceTooNarrow,
    NoAudioStream,
    YoutubeChapterRules,
    RotationManifestUnusable,
    ThumbnailBadgeMissing,
    ThumbnailTitleStale,
    LegacyRedactionsNotCarried,
    RedactionWarningRefused,
    RedactionAckNeedsTerminal,
    RedactionAckNotConfirmed,
    SiblingMarksUnknown,
    TextSourceChanged,
    ModelPostRefused,
    CaptionSourceStale,
    CaptionMarksAmbiguous,
    TranscriptUnreadable,
    CutFileUnreadable,
    CopySeriesUnreadable,
    CaptionGlossaryUnreadable,
    CopyEdlMismatch,
    CaptionEdlMismatch,
    EdlRedactionOverlap,
    TimelapseNothingToSpeedUp,
    NoSpeech,
    // Texts that name a passage of the source video when the parameters give one.
    UntranscribedSpeechKept,
    UntranscribedSpeechLost,
    RedactEdgeWordBoundary,
    RedactEdgeRawNoTranscript,
    RedactKeptContentCut,
};

namespace MessageCodes {

// How long a notice with a code stays: `Sticky` until the user dismisses it, `Warning` with its
// run and as a warning of the job, `NoticeOnly` with its run but never as a warning.
enum class NoticeClass { Sticky, Warning, NoticeOnly };

// All 35 codes, in catalogue order.
[[nodiscard]] const QList<MessageCode> &all();

// Exact, case-sensitive match of the engine's string.
[[nodiscard]] std::optional<MessageCode> fromRawValue(const QString &raw);
[[nodiscard]] QString rawValue(MessageCode code);
[[nodiscard]] NoticeClass noticeClass(MessageCode code);
// The class of a notice's code as sent: codes outside the catalogue, and no code, are warnings.
[[nodiscard]] NoticeClass noticeClassOf(const std::optional<QString> &rawCode);

// The user text of the code, with the passage filled in when the parameters give one.
[[nodiscard]] QString localizedText(MessageCode code,
                                    const std::optional<MessageParams> &params = std::nullopt);

// A fatal line with one of these codes refuses the step instead of failing it.
[[nodiscard]] bool isRefusal(MessageCode code);
// Of the refusals, those whose engine text is kept as the refusal's detail.
[[nodiscard]] bool keepsEngineTextAsDetail(MessageCode code);
// The refusal that the fatal line `event` with the refusal code `code` makes: the code's text and,
// for the codes that keep it, the engine's own text as the detail.
[[nodiscard]] EngineError refusal(const ProgressEvent &event, MessageCode code);

// The safe sentence for a text-generating step that failed without a recognised code.
[[nodiscard]] QString publishFailureText(const QString &step);

// The refusal to show when a translation-request or publishing-copy dump failed with a non-zero
// exit. The step's fatal error line is looked for in what it printed on its standard output
// (`printed`, where the engine puts its progress lines), then in its standard-error tail. The
// last one with a refusal code gives that refusal; else the last one whose code the catalogue
// does not know (or that has none) gives publishFailureText() with the engine's own sentence as
// the detail; else publishFailureText() alone. Nothing else of the given error (the rest of its
// standard error, a launch failure's text) is carried over.
[[nodiscard]] EngineError dumpRefusal(const EngineError &error, const QString &step,
                                      const QStringList &printed = {});

} // namespace MessageCodes

} // namespace lumvarde::execution
