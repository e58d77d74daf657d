/*
 * Maps the phases, flags, scores and failure messages of a panel to the card, text, symbol or
 * enabled state it shows. No function keeps state, so a result changes only when an argument or
 * the installed translation does. blocksInput is the shared gate: sending, the field, the publish
 * start and reopening all ask it, so a change there moves all four together. The hint functions
 * shorten foreign text through leadingCharacters before it reaches the panel.
 */
#include "copilot/CopilotPanelRules.h"
#include "support/EditFolder.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

using DictationPhase = voice::DictationModel::Phase;
using VoicePhase = voice::VoiceBridgeModel::Phase;
using PublishPhase = CopilotPublishModel::PhaseKind;

// The switch names every phase and has no default, so a compiler that warns about unhandled enum
// values points here when a phase is added. The phases without a card leave the switch and end at
// none.
PhaseCard CopilotPanelRules::phaseCard(ChatPhase phase)
{
    switch (phase) {
    case ChatPhase::Degraded:
        return PhaseCard::degradation;
    case ChatPhase::NeedsAssistant:
        return PhaseCard::chooseAssistant;
    case ChatPhase::NeedsConsent:
        return PhaseCard::consent;
    case ChatPhase::ConsentDeclined:
        return PhaseCard::declined;
    case ChatPhase::Idle:
    case ChatPhase::Loading:
    case ChatPhase::Chatting:
    case ChatPhase::Publishing:
        break;
    }
    return PhaseCard::none;
}

// Degraded is deliberately not in this list: it has a card of its own, yet typing, sending and
// starting a publish stay possible under it.
bool CopilotPanelRules::blocksInput(ChatPhase phase)
{
    return phase == ChatPhase::NeedsConsent || phase == ChatPhase::NeedsAssistant ||
           phase == ChatPhase::ConsentDeclined;
}

// Trimming serves the test alone: three spaces count as empty and cannot be sent, while " hi "
// can, and the caller's text keeps its spaces.
bool CopilotPanelRules::canSend(const QString &text, bool isSending, ChatPhase phase)
{
    return !text.trimmed().isEmpty() && !isSending && !blocksInput(phase);
}

// The same gate as canSend without the text condition; an empty field has to stay enabled, or
// nobody could type the first character.
bool CopilotPanelRules::fieldEnabled(bool isSending, ChatPhase phase)
{
    return !isSending && !blocksInput(phase);
}

bool CopilotPanelRules::reopens(ChatPhase phase)
{
    return blocksInput(phase);
}

bool CopilotPanelRules::publishPhaseEnabled(preferences::PublishPhaseMode mode)
{
    return mode != preferences::PublishPhaseMode::skip;
}

// A running publish disables the start in whatever phase the chat is: Saving during Chatting gives
// true. Without a publish model, or with one that is not busy, the chat phase alone decides.
bool CopilotPanelRules::publishStartDisabled(std::optional<PublishPhase> publish, ChatPhase phase)
{
    if (publish && publishBusy(*publish))
        return true;
    return blocksInput(phase);
}

PublishBody CopilotPanelRules::publishBody(PublishPhase phase)
{
    switch (phase) {
    case PublishPhase::Failed:
        return PublishBody::failure;
    case PublishPhase::Idle:
        return PublishBody::ready;
    case PublishPhase::NotApproved:
        return PublishBody::notApproved;
    case PublishPhase::Skipped:
        return PublishBody::skipped;
    // These two phases share the progress body and are the same pair that publishBusy reports; a
    // new working phase belongs in both places.
    case PublishPhase::Generating:
    case PublishPhase::Saving:
        return PublishBody::progress;
    case PublishPhase::AwaitingImageConfirm:
        return PublishBody::confirm;
    case PublishPhase::Done:
        return PublishBody::done;
    }
    // Reached only by a value outside the enum, since each named phase returns above.
    return PublishBody::ready;
}

// Skipping stays on offer after a failure and while a publish is generating or saving; it
// disappears only once the phase is done, skipped or not approved.
bool CopilotPanelRules::publishSkipShown(PublishPhase phase)
{
    return phase != PublishPhase::Done && phase != PublishPhase::Skipped &&
           phase != PublishPhase::NotApproved;
}

bool CopilotPanelRules::publishBusy(PublishPhase phase)
{
    return phase == PublishPhase::Generating || phase == PublishPhase::Saving;
}

QString CopilotPanelRules::publishDoneTitle(bool thumbnailSaved)
{
    // Two complete phrases instead of a glued suffix let a translation order its words freely, and
    // the file name enters through %1, so it is not part of the translated text.
    return (thumbnailSaved ? tr("%1 + thumbnail created") : tr("%1 created"))
        .arg(support::EditFolder::name(support::EditFile::youtubeMd));
}

QString CopilotPanelRules::publishProgressText(const QString &message)
{
    return message.isEmpty() ? tr("Creating…") : message;
}

std::optional<double> CopilotPanelRules::thumbnailScore(const QList<double> &scores, qsizetype index)
{
    // The index is signed, so a negative one has to be caught before at(), which requires a valid
    // position. A list of scores shorter than the list of pictures is fine: the missing score
    // makes candidateCaption fall back to the file name.
    if (index < 0 || index >= scores.size())
        return std::nullopt;
    return scores.at(index);
}

QString CopilotPanelRules::candidateCaption(const QString &path, std::optional<double> score)
{
    // A score that is not a number has no percentage; the file name at least tells the pictures
    // apart.
    if (!score || !std::isfinite(*score))
        return QFileInfo(path).fileName();
    // The finite check above must come first, because converting NaN or infinity to an integer is
    // undefined. A score of 0.876 becomes 87.6 and then 88; nothing clamps the value, so 1.2 reads
    // as 120.
    const auto percent = static_cast<qlonglong>(std::round(*score * 100.0));
    return tr("Similarity %1%").arg(percent);
}

QString CopilotPanelRules::candidateAccessibleName(const QString &path)
{
    return tr("Thumbnail suggestion %1").arg(QFileInfo(path).fileName());
}

// Counts the toggles by their keep flag: true, false, true gives kept 2 and cut 1. A proposal
// without a list leaves both counts at 0, just like one with an empty list.
ProposalBadges CopilotPanelRules::proposalBadges(const CopilotProposal &proposal)
{
    ProposalBadges badges;
    if (proposal.keepCutPauses) {
        for (const auto &toggle : *proposal.keepCutPauses)
            ++(toggle.keep ? badges.kept : badges.cut);
    }
    // The label depends on the resolved grade, whereas proposalChangesSomething looks at the raw
    // setGrade; a proposal can therefore count as a change and still have no level to show.
    if (const auto grade = proposal.resolvedGrade())
        badges.level = cutGradeLabel(*grade);
    return badges;
}

QString CopilotPanelRules::keptBadge(int count)
{
    //: Proposal badge: kept pauses
    return tr("%1 kept").arg(count);
}

QString CopilotPanelRules::cutBadge(int count)
{
    //: Proposal badge: cut pauses
    return tr("%1 cut").arg(count);
}

QString CopilotPanelRules::levelBadge(const QString &label)
{
    //: Proposal badge: cut level
    return tr("Level: %1").arg(label);
}

QString CopilotPanelRules::cutGradeLabel(execution::EngineClient::CutGrade grade)
{
    return enums::CutLevel::label(grade.kind());
}

// An empty toggle list does not count as a change, and a missing startPublish reads as false.
bool CopilotPanelRules::proposalChangesSomething(const CopilotProposal &proposal)
{
    return (proposal.keepCutPauses && !proposal.keepCutPauses->isEmpty()) || proposal.setGrade.has_value() ||
           proposal.startPublish.value_or(false);
}

// A run in progress disables the button whatever the proposal holds. A refusal matters only when
// the proposal would change something; one without any effect can still be applied, as it asks for
// no write.
bool CopilotPanelRules::applyEnabled(const CopilotProposal &proposal, bool executing,
                                     const std::optional<QString> &refusal)
{
    if (executing)
        return false;
    return !(proposalChangesSomething(proposal) && refusal.has_value());
}

QString CopilotPanelRules::consentTitle(const QString &label)
{
    return tr("Allow requests to %1?").arg(label);
}

QString CopilotPanelRules::consentFramesNote(bool sendsFrames, bool portraitToo, const QString &label)
{
    // Tested first, so portraitToo has no influence on the text when no frames are sent.
    if (!sendsFrames)
        return tr("Frames from the video stay on your computer.");
    if (portraitToo)
        return tr("Video frames and your portrait may then go to %1 through Copilot, Vision check and AI "
                  "thumbnail.")
            .arg(label);
    return tr("Video frames may then go to %1 through both Copilot and Vision check.").arg(label);
}

QString CopilotPanelRules::declinedDetail(bool hasWaitingQuestion)
{
    if (hasWaitingQuestion)
        return tr("Your question is waiting and goes out once you allow it. You can also choose the local "
                  "assistant in Settings.");
    return tr(
        "The Copilot has sent nothing. You can allow it later or choose the local assistant in Settings.");
}

// The separating space is added only behind existing text: "add a" and "title" give "add a title",
// while an empty field takes the transcript without a leading space.
QString CopilotPanelRules::mergeDictation(const QString &current, const QString &transcript)
{
    if (current.isEmpty())
        return transcript;
    return current + u' ' + transcript;
}

namespace {

// A free function has no tr() of its own, so it borrows the class's and its strings stay in the
// same translation context. Both values go into one arg() call, which replaces them in a single
// pass; a "%1" inside the failure message is thus left as it is.
QString withMessage(const QString &lead, const QString &message)
{
    if (message.isEmpty())
        return lead;
    //: A dictation or voice failure hint; %1 is the hint, %2 the start of the failure's own message
    return CopilotPanelRules::tr("%1 (%2)").arg(lead, CopilotPanelRules::leadingCharacters(message, 80));
}

} // namespace

// An empty result means that there is no hint to show. The message is used for Failed alone;
// Unavailable has a fixed text.
QString CopilotPanelRules::dictationHint(DictationPhase phase, const QString &message)
{
    switch (phase) {
    case DictationPhase::Idle:
    case DictationPhase::Recording:
    case DictationPhase::Transcribing:
        return {};
    case DictationPhase::Unavailable:
        return tr("Microphone unavailable: just type instead. You can enable microphone access in your "
                  "desktop's privacy or sound settings.");
    case DictationPhase::Failed:
        return withMessage(tr("Dictation failed: just type instead."), message);
    }
    return {};
}

// Each extra argument matters in one phase only: message in failed, liveTranscript in speaking,
// echoCancellationUnavailable in listening. Callers can pass the current values in any phase.
QString CopilotPanelRules::voiceHint(VoicePhase phase, const QString &message, const QString &liveTranscript,
                                     bool echoCancellationUnavailable)
{
    switch (phase) {
    case VoicePhase::idle:
    case VoicePhase::needsDisclaimer:
        return {};
    case VoicePhase::needsKey:
        return tr("Voice mode needs an OpenAI API key: Settings → General.");
    case VoicePhase::connecting:
        return tr("Voice mode connecting…");
    case VoicePhase::listening:
        if (echoCancellationUnavailable)
            return tr(
                "Voice mode active: echo cancellation unavailable, please use headphones. Audio goes to "
                "OpenAI.");
        return tr("Voice mode active: just speak. Audio goes to OpenAI.");
    case VoicePhase::speaking:
        if (liveTranscript.isEmpty())
            return tr("Copilot is replying…");
        // The transcript is appended rather than passed through arg(), and is limited to its first
        // 120 characters, so a long reply shows its beginning.
        return u"Copilot: "_s + leadingCharacters(liveTranscript, 120);
    case VoicePhase::unavailable:
        return tr("No microphone access for voice mode. You can enable microphone access in your desktop's "
                  "privacy or sound settings.");
    case VoicePhase::endedForRedaction:
        return tr("Voice mode ended: the cut's redactions changed or could not be checked, and the voice "
                  "session may remember words you redacted. Start it again for a new session without the "
                  "old conversation.");
    case VoicePhase::failed:
        return withMessage(tr("Voice mode failed: just type instead."), message);
    }
    return {};
}

QString CopilotPanelRules::micSymbol(DictationPhase phase)
{
    switch (phase) {
    case DictationPhase::Transcribing:
        return u"waveform"_s;
    case DictationPhase::Recording:
        return u"mic.fill"_s;
    case DictationPhase::Idle:
    case DictationPhase::Failed:
    case DictationPhase::Unavailable:
        break;
    }
    return u"mic"_s;
}

// Connecting keeps the plain symbol; the filled one appears once the phase is listening or
// speaking.
QString CopilotPanelRules::voiceSymbol(VoicePhase phase)
{
    if (phase == VoicePhase::listening || phase == VoicePhase::speaking)
        return u"waveform.circle.fill"_s;
    return u"waveform.circle"_s;
}

// Steps from one grapheme boundary to the next, so an emoji or a letter with combining marks is
// never split. With count 2, "a👍b" moves to positions 1 and 3 and gives "a👍". A count of zero or
// less gives an empty string.
QString CopilotPanelRules::leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        // A negative result means the text ended before count characters were seen, so it is
        // returned whole.
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    // The position is an index in UTF-16 units, which is what left() expects; seen counts
    // characters and would cut too early.
    return text.left(finder.position());
}

} // namespace lumvarde::copilot
