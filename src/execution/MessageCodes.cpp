/*
 * Maps the engine's message codes to translated texts, notice classes and refusal errors. One
 * catalogue row per code holds the raw string, the class and the fixed text; lookups by code index
 * into it, while lookups by raw string scan it. Codes that name a passage can get a second text
 * with the start and end filled in when the parameters carry a span. For a failed dump step,
 * dumpRefusal() decodes the fatal lines of the output and picks the best explanation, falling back
 * to a general sentence about the step. The order of the enum matters both to the row lookup and
 * to the passage test.
 */
#include "execution/MessageCodes.h"

#include "execution/EngineRequest.h"

#include "support/TableColumn.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace lumvarde::execution::MessageCodes {

namespace {

// The lookup context for tr(). It has to equal the context literal written in the
// QT_TRANSLATE_NOOP marks, because translations are stored under that literal; if the two differ,
// the lookup finds nothing and the English source text is shown.
constexpr char kContext[] = "MessageCodes";

// One catalogue row. Both strings point to literals, so rows own nothing and stay valid for the
// whole run.
struct Entry
{
    // Has to agree with the row's position, because entryOf() goes by position and does not
    // compare this field.
    MessageCode code;
    // The spelling used in the engine's output, matched exactly and with case by fromRawValue().
    const char *raw;
    NoticeClass noticeClass;
    // The fixed text; for the passage codes, the text without a passage.
    const char *text;
};

// clang-format off
const Entry kCatalogue[] = {
    {MessageCode::CopyPlaceholderNoBrainEndpoint, "copy_placeholder_no_brain_endpoint", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "No assistant is set up, so no title, description or tags were written. Type them, or set up an assistant in Settings \u203a Assistant and generate the YouTube texts again.")},
    {MessageCode::CopyPlaceholderBrainParseFailed, "copy_placeholder_brain_parse_failed", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The assistant answered but the copy could not be read, so no title, description or tags were written. Check the assistant's JSON mode.")},
    {MessageCode::CopyPlaceholderAssistantUnreachable, "copy_placeholder_assistant_unreachable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The assistant did not answer, so no title, description or tags were written, and the chapter titles are plain pieces of the transcript. Start LM Studio or choose another assistant in Settings \u203a Assistant, then generate the YouTube texts again.")},
    {MessageCode::EpisodeBadgeSanitizeFailed, "episode_badge_sanitize_failed", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "Episode-badge cleanup produced invalid copy: please check title and tags manually.")},
    {MessageCode::EpisodeNumberCorrected, "episode_number_corrected", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The model used a wrong episode number: corrected automatically.")},
    {MessageCode::SeriesManifestMissing, "series_manifest_missing", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "Series manifest unreadable: continuing as a standalone episode (no badge, no narrative thread).")},
    {MessageCode::CopyJsonInvalid, "copy_json_invalid", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The supplied copy file is invalid: falling back to placeholder copy.")},
    {MessageCode::ShortsSourceTooNarrow, "shorts_source_too_narrow", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "Source material is too narrow for a 9:16 crop.")},
    {MessageCode::NoAudioStream, "no_audio_stream", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The video has no audio track: no waveform can be built.")},
    {MessageCode::YoutubeChapterRules, "youtube_chapter_rules", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The chapters break a YouTube rule (at least three, the first at 0:00, each at least 10 s), so YouTube may not show them. Check the chapter list in the YouTube texts.")},
    {MessageCode::RotationManifestUnusable, "rotation_manifest_unusable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The published thumbnail manifest could not be used for the series rotation write-back.")},
    {MessageCode::ThumbnailBadgeMissing, "thumbnail_badge_missing", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "No episode number: the episode badge was left off the thumbnail.")},
    {MessageCode::ThumbnailTitleStale, "thumbnail_title_stale", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The YouTube texts belong to an earlier cut, so their title was left off the thumbnail. Generate the YouTube texts again, then the thumbnail.")},
    {MessageCode::LegacyRedactionsNotCarried, "legacy_redactions_not_carried", NoticeClass::Sticky,
     QT_TRANSLATE_NOOP("MessageCodes", "This project was last saved by an older version that did not record redactions. If you had redacted anything, that redaction no longer applies. The passage can be seen and heard again in the new cut. Please redact it again.")},
    {MessageCode::RedactionWarningRefused, "redaction_warning_refused", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "A redaction warning in this project is still open, so no text of the cut may go to a model or to YouTube. Check the cut and redact the passage again if needed, then dismiss the warning above the Approve button and try again.")},
    {MessageCode::RedactionAckNeedsTerminal, "redaction_ack_needs_terminal", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The redaction warning was not dismissed: only the owner can dismiss it, in the app or at their own terminal. Check the cut, then dismiss the warning above the Approve button.")},
    {MessageCode::RedactionAckNotConfirmed, "redaction_ack_not_confirmed", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The redaction warning was not dismissed: the name typed to confirm did not match the cut file. Try again, or dismiss the warning above the Approve button.")},
    {MessageCode::SiblingMarksUnknown, "sibling_marks_unknown", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "Another cut file in this project's folder has redaction marks that are missing or cannot be read, so no text of the cut may go to a model. Check the cut files in the project folder. Repair the affected file, cut that version again, or move it out of the folder if it is not a cut of this clip, then try again.")},
    {MessageCode::TextSourceChanged, "text_source_changed", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The cut or the project's redaction marks changed. Generate the texts again.")},
    {MessageCode::ModelPostRefused, "model_post_refused", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The redactions could not be verified, so no further requests went to a model. Check for open redaction warnings and access to the project folder, then generate the cut again.")},
    {MessageCode::CaptionSourceStale, "caption_source_stale", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The captions belong to an earlier cut. Export the captions again from the current cut, then translate them.")},
    {MessageCode::CaptionMarksAmbiguous, "caption_marks_ambiguous", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The captions could not be translated because the cut files in this folder have different or unreadable redaction marks.")},
    {MessageCode::TranscriptUnreadable, "transcript_unreadable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The transcript is missing or unreadable. Transcribe the project again.")},
    {MessageCode::CutFileUnreadable, "cut_file_unreadable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The cut file is missing or invalid. Suggest a new cut.")},
    {MessageCode::CopySeriesUnreadable, "copy_series_unreadable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The series file is missing or unreadable.")},
    {MessageCode::CaptionGlossaryUnreadable, "caption_glossary_unreadable", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The subtitle glossary is missing or cannot be read.")},
    {MessageCode::CopyEdlMismatch, "copy_edl_mismatch", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The cut does not match the transcript. Suggest a new cut from the current transcript, approve it, then generate the YouTube texts again.")},
    {MessageCode::CaptionEdlMismatch, "caption_edl_mismatch", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The cut does not match the transcript. Suggest a new cut from the current transcript, approve it, then export the subtitles again.")},
    {MessageCode::EdlRedactionOverlap, "edl_redaction_overlap", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "A kept segment overlaps a redaction. Check the redaction or the cut.")},
    {MessageCode::TimelapseNothingToSpeedUp, "timelapse_nothing_to_speed_up", NoticeClass::NoticeOnly,
     QT_TRANSLATE_NOOP("MessageCodes", "No pause in the cut was long enough (8 seconds or more) to speed up, so the timelapse changed nothing: the enhanced video runs as the cut does.")},
    {MessageCode::NoSpeech, "no_speech", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "No speech was heard in this video, so there is nothing to cut.")},
    {MessageCode::UntranscribedSpeechKept, "untranscribed_speech_kept", NoticeClass::NoticeOnly,
     QT_TRANSLATE_NOOP("MessageCodes", "Someone speaks in a passage the transcript has no words for. The passage stays in the cut; the transcript and the captions are missing it.")},
    {MessageCode::UntranscribedSpeechLost, "untranscribed_speech_lost", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "Someone speaks in a passage the transcript has no words for, and the passage was cut. Check whether it belongs in the video.")},
    {MessageCode::RedactEdgeWordBoundary, "redact_edge_word_boundary", NoticeClass::NoticeOnly,
     QT_TRANSLATE_NOOP("MessageCodes", "A redaction was cut at a word boundary instead of in a pause. The seam may sound abrupt; listen to it in the preview.")},
    {MessageCode::RedactEdgeRawNoTranscript, "redact_edge_raw_no_transcript", NoticeClass::Sticky,
     QT_TRANSLATE_NOOP("MessageCodes", "A redaction edge stayed raw (no transcript): a word cut through may stay partly audible. Create a transcript or check the window.")},
    {MessageCode::RedactKeptContentCut, "redact_kept_content_cut", NoticeClass::Warning,
     QT_TRANSLATE_NOOP("MessageCodes", "The redaction also cut a passage outside the marked one: no transcript word could hold it, or a word without a time next to the redacted one may play there. Check in the preview whether something is missing.")},
};
// clang-format on

const Entry &entryOf(MessageCode code)
{
    // The catalogue lists the codes in declaration order.
    const auto index = std::clamp<qsizetype>(qsizetype(code), 0, qsizetype(std::size(kCatalogue)) - 1);
    // The clamp keeps an out-of-range value inside the array: anything past the end yields the
    // last row, RedactKeptContentCut. It does not catch a misplaced row. If a code is inserted in
    // the enum without a row at the same position, the codes after it get their neighbour's text,
    // class and raw string.
    return kCatalogue[index];
}

// Looks up a text at run time, so a change of language shows on the next call. The argument should
// be a literal marked with QT_TRANSLATE_NOOP, since lupdate collects only marked texts; without a
// translation the source text itself comes back.
QString tr(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// The passage texts: start and end are the two clock texts, joined by an en dash.
QString textWithPassage(MessageCode code, const MessageParams::Span &span,
                        const std::optional<QString> &reason)
{
    // Stays null only on the default branch, which returns before the pointer is used. A new case
    // must set it before its break.
    const char *text = nullptr;
    switch (code) {
    case MessageCode::UntranscribedSpeechKept:
        text = QT_TRANSLATE_NOOP(
            "MessageCodes",
            "Someone speaks at %1\u2013%2 in the source video, but the transcript has no words "
            "there. The passage stays in the cut; the transcript and the captions are missing it.");
        break;
    case MessageCode::UntranscribedSpeechLost:
        text = QT_TRANSLATE_NOOP(
            "MessageCodes", "Someone speaks at %1\u2013%2 in the source video, but the transcript has no "
                            "words there, and the passage was cut. Check whether it belongs in the video.");
        break;
    case MessageCode::RedactEdgeWordBoundary:
        // An absent reason compares unequal to the string, so a missing reason and any reason
        // other than no_pause both give the sentence about pauses that could not be measured.
        text =
            reason == u"no_pause"_s
                ? QT_TRANSLATE_NOOP("MessageCodes",
                                    "The redaction at %1\u2013%2 found no pause near its edge, so it was cut "
                                    "at a word boundary instead. The seam may sound abrupt; listen to it in "
                                    "the preview.")
                : QT_TRANSLATE_NOOP(
                      "MessageCodes",
                      "The pauses around the redaction at %1\u2013%2 could not be measured, so "
                      "it was cut at a word boundary instead. The seam may sound abrupt; listen "
                      "to it in the preview.");
        break;
    case MessageCode::RedactEdgeRawNoTranscript:
        text = QT_TRANSLATE_NOOP(
            "MessageCodes", "An edge of the redaction at %1\u2013%2 stayed raw (no transcript): a word cut "
                            "through may stay partly audible. Create a transcript or check the window.");
        break;
    case MessageCode::RedactKeptContentCut:
        text = QT_TRANSLATE_NOOP(
            "MessageCodes",
            "The redaction also cut %1\u2013%2 in the source video, outside the marked passage: no "
            "transcript word could hold it, or a word without a time next to the redacted one may "
            "play there. Check in the preview whether something is missing.");
        break;
    default:
        // Reached by a code that passes namesPassage() but has no sentence here; it keeps its
        // fixed text and the span is dropped.
        return tr(entryOf(code).text);
    }
    // Both markers are filled in one call, so a percent sign inside the start text cannot be taken
    // for the second marker. With 0:12 and 0:15 the sentence reads "at 0:12–0:15". A translation
    // has to keep both %1 and %2.
    return tr(text).arg(span.start, span.end);
}

// Relies on declaration order: UntranscribedSpeechKept and everything declared after it count as
// naming a passage. A code added at the end of the enum therefore needs its own case in
// textWithPassage() to show its span, and one without a passage belongs before this boundary.
bool namesPassage(MessageCode code)
{
    return int(code) >= int(MessageCode::UntranscribedSpeechKept);
}

// The refusals that may explain a dump step's failure; a refused model post is not among them.
bool explainsDumpFailure(MessageCode code)
{
    // ModelPostRefused has to be excluded by name because isRefusal() accepts it. dumpRefusal()
    // then passes over such a line in both of its loops, so a run whose only fatal line carries
    // that code ends with the general sentence for the step.
    return isRefusal(code) && code != MessageCode::ModelPostRefused;
}

// The engine's own sentence, when it says anything.
std::optional<QString> engineSentence(const std::optional<QString> &text)
{
    // Absent and blank text are treated alike, so a line holding only spaces never becomes an
    // empty detail under a refusal.
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The fatal error lines of `step` among `lines`, last first.
QList<ProgressEvent> fatalLines(const QStringList &lines, const QString &step)
{
    QList<ProgressEvent> found;
    // Walks backwards because dumpRefusal() takes the first line that fits: the error printed
    // closest to the end wins over earlier ones.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        const auto event = ProgressEvent::fromLine(line.toStdString());
        // Output mixes progress, plain text and possibly errors of other steps. A line that does
        // not decode is skipped rather than treated as a failure, and an error marked as not fatal
        // is left out because it did not end the step.
        if (!event || event->event != ProgressKind::Error || event->step != step || event->fatal == false)
            continue;
        found.append(*event);
    }
    return found;
}

} // namespace

// Built from the catalogue on the first call and kept for the rest of the run, so the returned
// reference stays valid. The order is that of the rows.
const QList<MessageCode> &all()
{
    static const QList<MessageCode> codes = support::tableColumn(kCatalogue, &Entry::code);
    return codes;
}

// A string the catalogue does not list gives an empty result, not an error, so callers decide what
// an unknown code means: noticeClassOf() treats it as a warning, and dumpRefusal() treats the line
// as having no code.
std::optional<MessageCode> fromRawValue(const QString &raw)
{
    for (const auto &entry : kCatalogue) {
        if (raw == QLatin1String(entry.raw))
            return entry.code;
    }
    return std::nullopt;
}

// The reverse of fromRawValue(): NoSpeech gives no_speech, which maps back to NoSpeech. Latin-1 is
// enough because the raw strings are plain ASCII.
QString rawValue(MessageCode code)
{
    return QString::fromLatin1(entryOf(code).raw);
}

NoticeClass noticeClass(MessageCode code)
{
    return entryOf(code).noticeClass;
}

// A missing or unknown code counts as a warning, so a message the catalogue does not know is never
// lowered to NoticeOnly.
NoticeClass noticeClassOf(const std::optional<QString> &rawCode)
{
    if (!rawCode)
        return NoticeClass::Warning;
    const auto code = fromRawValue(*rawCode);
    return code ? noticeClass(*code) : NoticeClass::Warning;
}

QString localizedText(MessageCode code, const std::optional<MessageParams> &params)
{
    // The passage text needs three things: a code that names a passage, parameters, and a source
    // span in them. If one is missing, the fixed text is used, so NoSpeech reads the same with or
    // without parameters.
    if (namesPassage(code) && params) {
        if (const auto span = params->sourceSpan())
            return textWithPassage(code, *span, params->reason);
    }
    return tr(entryOf(code).text);
}

// Codes whose fixed text leaves room for the engine's own sentence, which refusal() adds as the
// detail. A code listed here also becomes a refusal through isRefusal(), and can then explain a
// failed dump step.
bool keepsEngineTextAsDetail(MessageCode code)
{
    switch (code) {
    case MessageCode::RedactionWarningRefused:
    case MessageCode::SiblingMarksUnknown:
    case MessageCode::TextSourceChanged:
    case MessageCode::ModelPostRefused:
    case MessageCode::CaptionSourceStale:
    case MessageCode::CaptionMarksAmbiguous:
        return true;
    default:
        return false;
    }
}

// Refusals come in two groups: those that keep the engine's sentence, taken from
// keepsEngineTextAsDetail(), and those listed below, whose catalogue text stands alone. A code
// belongs in one list only, since the first check already covers its own group.
bool isRefusal(MessageCode code)
{
    if (keepsEngineTextAsDetail(code))
        return true;
    switch (code) {
    case MessageCode::TranscriptUnreadable:
    case MessageCode::CutFileUnreadable:
    case MessageCode::CopySeriesUnreadable:
    case MessageCode::CaptionGlossaryUnreadable:
    case MessageCode::CopyEdlMismatch:
    case MessageCode::CaptionEdlMismatch:
    case MessageCode::EdlRedactionOverlap:
    case MessageCode::NoSpeech:
        return true;
    default:
        return false;
    }
}

QString publishFailureText(const QString &step)
{
    // Only copyGen is tested; each other step gets the subtitle sentence. Another kind of step
    // passed to dumpRefusal() would need its own branch here to be described correctly.
    if (step == stepName(EngineStep::copyGen))
        return tr(QT_TRANSLATE_NOOP("MessageCodes", "The YouTube texts could not be generated."));
    return tr(QT_TRANSLATE_NOOP("MessageCodes", "English subtitles could not be generated."));
}

// The text is built without parameters, so a refusal shows the fixed sentence and no passage
// times. For TextSourceChanged the engine's sentence follows as the detail; for CutFileUnreadable
// it is dropped even when the event has one.
EngineError refusal(const ProgressEvent &event, MessageCode code)
{
    const std::optional<QString> detail =
        keepsEngineTextAsDetail(code) ? engineSentence(event.error) : std::nullopt;
    return EngineError::appRefusal(event.step, localizedText(code), detail);
}

// Tries explanations from most to least specific: a fatal line with a known code that explains the
// failure, then the engine's sentence from a line without a known code, then the general text for
// the step.
EngineError dumpRefusal(const EngineError &error, const QString &step, const QStringList &printed)
{
    // Only a non-zero exit has its output searched. With any other kind of error this is null, and
    // the printed lines are ignored in favour of the general text. The pointer refers into the
    // caller's error, so it must not outlive this call.
    const auto *exit = error.as<EngineError::NonZeroExit>();
    if (!exit)
        return EngineError::appRefusal(step, publishFailureText(step));
    // The step prints its fatal line among its progress lines, on standard output; one on its
    // standard error counts as well.
    const QList<ProgressEvent> lines =
        fatalLines(printed, step) + fatalLines(exit->stderrTail.split(u'\n', Qt::SkipEmptyParts), step);
    // Standard output comes before standard error, each with its last line first. If standard
    // output held transcript_unreadable and then cut_file_unreadable, the cut file refusal is
    // returned; a code on standard error counts only when no line on standard output explains the
    // failure.
    for (const ProgressEvent &line : lines) {
        const auto code = line.msgCode ? fromRawValue(*line.msgCode) : std::nullopt;
        // A line with no code, or with one the catalogue lacks, is only passed over here; the next
        // loop may still use its sentence. That is why this loop must run to its end first: a
        // known code in an older line beats a free sentence in a newer one.
        if (code && explainsDumpFailure(*code))
            return refusal(line, *code);
    }
    // A sentence the catalogue has no code for is the engine's own reason, shown as the detail.
    for (const ProgressEvent &line : lines) {
        // Skips known codes, including those the first loop turned down, so the sentence of a
        // refused model post does not appear as the reason.
        if (line.msgCode && fromRawValue(*line.msgCode))
            continue;
        if (const auto sentence = engineSentence(line.error))
            return EngineError::appRefusal(step, publishFailureText(step), sentence);
    }
    // Reached when there was no matching fatal line, or when the ones found had neither a usable
    // code nor a sentence.
    return EngineError::appRefusal(step, publishFailureText(step));
}

} // namespace lumvarde::execution::MessageCodes
