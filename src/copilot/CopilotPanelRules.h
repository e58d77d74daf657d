#pragma once

#include "copilot/CopilotModel.h"
#include "copilot/CopilotProposal.h"
#include "copilot/CopilotPublishModel.h"
#include "preferences/PreferenceChoices.h"
#include "voice/DictationModel.h"
#include "voice/VoiceBridgeModel.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::copilot {

// The Copilot's phase as the panel reads it.
using ChatPhase = CopilotModel::Phase;

// The card at the top of the message list.
enum class PhaseCard { none, degradation, chooseAssistant, consent, declined };

// The body of the publish card.
enum class PublishBody { failure, ready, notApproved, skipped, progress, confirm, done };

// What the proposal card's badge row shows.
struct ProposalBadges
{
    int kept = 0;
    int cut = 0;
    // The cut level's label; empty when the proposal names no preset level.
    QString level;
};

// Everything the Copilot panel decides from what it shows: which card, which text, enabled or not.
// Pure functions of their arguments; any thread.
class CopilotPanelRules
{
    Q_DECLARE_TR_FUNCTIONS(CopilotPanel)

public:
    [[nodiscard]] static PhaseCard phaseCard(ChatPhase phase);
    // The phases in which nothing is sent and the field, send and "Start publish" are disabled.
    [[nodiscard]] static bool blocksInput(ChatPhase phase);
    [[nodiscard]] static bool canSend(const QString &text, bool isSending, ChatPhase phase);
    [[nodiscard]] static bool fieldEnabled(bool isSending, ChatPhase phase);
    // Whether "Try again" or "Ask again" may route the Copilot again: a press after the phase
    // moved on does nothing.
    [[nodiscard]] static bool reopens(ChatPhase phase);

    [[nodiscard]] static bool publishPhaseEnabled(preferences::PublishPhaseMode mode);
    // `publish` is the phase of the publish model, none without one.
    [[nodiscard]] static bool publishStartDisabled(std::optional<CopilotPublishModel::PhaseKind> publish,
                                                   ChatPhase phase);
    [[nodiscard]] static PublishBody publishBody(CopilotPublishModel::PhaseKind phase);
    [[nodiscard]] static bool publishSkipShown(CopilotPublishModel::PhaseKind phase);
    [[nodiscard]] static bool publishBusy(CopilotPublishModel::PhaseKind phase);
    [[nodiscard]] static QString publishDoneTitle(bool thumbnailSaved);
    [[nodiscard]] static QString publishProgressText(const QString &message);

    // The score of the candidate at `index`; none past the end of the scores.
    [[nodiscard]] static std::optional<double> thumbnailScore(const QList<double> &scores, qsizetype index);
    // "Similarity N%" with the score in percent rounded half away from zero; the file name when
    // there is no score or it is not a finite number.
    [[nodiscard]] static QString candidateCaption(const QString &path, std::optional<double> score);
    [[nodiscard]] static QString candidateAccessibleName(const QString &path);

    [[nodiscard]] static ProposalBadges proposalBadges(const CopilotProposal &proposal);
    [[nodiscard]] static QString keptBadge(int count);
    [[nodiscard]] static QString cutBadge(int count);
    [[nodiscard]] static QString levelBadge(const QString &label);
    [[nodiscard]] static QString cutGradeLabel(execution::EngineClient::CutGrade grade);
    // A toggle list with entries, a cut level (any text) or the publish start.
    [[nodiscard]] static bool proposalChangesSomething(const CopilotProposal &proposal);
    // `refusal` is the write gate's answer for the Copilot's edit folder.
    [[nodiscard]] static bool applyEnabled(const CopilotProposal &proposal, bool executing,
                                           const std::optional<QString> &refusal);

    [[nodiscard]] static QString consentTitle(const QString &label);
    [[nodiscard]] static QString consentFramesNote(bool sendsFrames, bool portraitToo, const QString &label);
    [[nodiscard]] static QString declinedDetail(bool hasWaitingQuestion);

    // The field's text once dictation returns `transcript`: the transcript after what was typed.
    [[nodiscard]] static QString mergeDictation(const QString &current, const QString &transcript);
    [[nodiscard]] static QString dictationHint(voice::DictationModel::Phase phase, const QString &message);
    [[nodiscard]] static QString voiceHint(voice::VoiceBridgeModel::Phase phase, const QString &message,
                                           const QString &liveTranscript, bool echoCancellationUnavailable);
    [[nodiscard]] static QString micSymbol(voice::DictationModel::Phase phase);
    [[nodiscard]] static QString voiceSymbol(voice::VoiceBridgeModel::Phase phase);

    // The first `count` user-perceived characters of `text`.
    [[nodiscard]] static QString leadingCharacters(const QString &text, int count);
};

} // namespace lumvarde::copilot
