/*
 * Holds the state of a chat panel and turns each change into the signals its readers need. Setters
 * drop equal values, store the new one and then notify; most readings are computed on demand by
 * CopilotPanelRules, while canSend is stored and has to be refreshed whenever text, sending or
 * phase changes. The input row, publish card and proposal card are child objects told separately.
 * Dictation, voice, settings and publish model come from outside and can be replaced at any time,
 * so each setter first cuts the old connections. Button presses start detached coroutines, which
 * must not assume that this object outlives their waits.
 */
#include "copilot/CopilotPanelViewModel.h"

#include "assistant/AssistantConsentScope.h"
#include "copilot/CopilotInputRowState.h"
#include "copilot/CopilotProposalCardState.h"
#include "copilot/CopilotPublishCardState.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/JsonRead.h"
#include "support/Property.h"

#include <QJSValue>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

using DictationPhase = voice::DictationModel::Phase;
using Rules = CopilotPanelRules;

CopilotPanelViewModel::CopilotPanelViewModel(QObject *parent)
    : QObject(parent), m_inputRow(new CopilotInputRowState(*this, this)),
      m_publishCard(new CopilotPublishCardState(*this, this)),
      m_proposalCard(new CopilotProposalCardState(*this, this))
{
    // The consent texts are built from several properties, so each of these signals is passed on
    // as consentChanged; a reader has one signal to follow. A new property used in those texts
    // belongs in this list.
    for (const auto changed :
         {&CopilotPanelViewModel::consentLabelChanged, &CopilotPanelViewModel::consentProviderChanged,
          &CopilotPanelViewModel::hasWaitingQuestionChanged,
          &CopilotPanelViewModel::consentSendsFramesChanged})
        connect(this, changed, this, &CopilotPanelViewModel::consentChanged);
    // The edit folder and the executing flag count as part of the proposal's state. Their changes
    // reach the card in two steps: first proposalChanged, then the card's own signal connected
    // below.
    for (const auto changed :
         {&CopilotPanelViewModel::editDirChanged, &CopilotPanelViewModel::executingProposalChanged})
        connect(this, changed, this, &CopilotPanelViewModel::proposalChanged);
    connect(this, &CopilotPanelViewModel::proposalChanged, m_proposalCard,
            &CopilotProposalCardState::changed);
}

// Also called on a change of the chat phase, because publishStartDisabled and publishStarting read
// it along with the publish model.
void CopilotPanelViewModel::notifyPublish()
{
    Q_EMIT publishChanged();
    m_publishCard->refresh();
}

void CopilotPanelViewModel::notifyInputRow()
{
    Q_EMIT m_inputRow->changed();
}

CopilotPanelViewModel::~CopilotPanelViewModel() = default;

// Shared by dictation and voice; it works for any source with a changed signal, which is forwarded
// straight to the input row.
template <typename Source>
void CopilotPanelViewModel::followSource(QPointer<Source> &held, Source *source,
                                         QMetaObject::Connection &connection)
{
    // Returning for the same source keeps the single existing connection; connecting again would
    // forward every change twice.
    if (held == source)
        return;
    // Has to happen before the handle is overwritten, or the former source would go on updating
    // the row. On a handle that was never connected this does nothing.
    disconnect(connection);
    held = source;
    if (source)
        connection = connect(source, &Source::changed, m_inputRow, &CopilotInputRowState::changed);
    notifyInputRow();
}

void CopilotPanelViewModel::setDictation(DictationSource *dictation)
{
    followSource(m_dictation, dictation, m_dictationConnection);
}

void CopilotPanelViewModel::setVoice(VoiceSource *voice)
{
    followSource(m_voice, voice, m_voiceConnection);
}

void CopilotPanelViewModel::setSettings(preferences::Settings *settings)
{
    if (m_settings == settings)
        return;
    // Without this, a settings object that has been replaced would still trigger updates here.
    for (const auto &connection : std::as_const(m_settingsConnections))
        disconnect(connection);
    m_settingsConnections.clear();
    m_settings = settings;
    if (m_settings) {
        // Each preference goes to the signal of what it affects. The image address is among them
        // because consentDetail and consentFramesNote take the thumbnail provider from
        // imageGenDestination().
        m_settingsConnections
            << connect(m_settings->voice(), &preferences::VoicePreferences::dictationEnabledChanged,
                       m_inputRow, &CopilotInputRowState::changed)
            << connect(m_settings->voice(), &preferences::VoicePreferences::voiceRealtimeEnabledChanged,
                       m_inputRow, &CopilotInputRowState::changed)
            << connect(m_settings->publishing(), &preferences::PublishingPreferences::publishPhaseModeChanged,
                       this, &CopilotPanelViewModel::settingsReadingsChanged)
            << connect(m_settings->assistant(), &preferences::AssistantPreferences::imageGenBaseURLChanged,
                       this, &CopilotPanelViewModel::consentChanged);
    }
    // Sent for a null settings object too: every reading taken from settings may now differ,
    // including those that fall back to a default.
    Q_EMIT settingsChanged();
    Q_EMIT settingsReadingsChanged();
    notifyInputRow();
    Q_EMIT consentChanged();
}

// The phase feeds the card, the field, the publish start and canSend, hence the three
// notifications.
void CopilotPanelViewModel::setChatPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT stateChanged();
    notifyPublish();
    refreshCanSend();
}

void CopilotPanelViewModel::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT stateChanged();
    notifyInputRow();
    refreshCanSend();
}

void CopilotPanelViewModel::setPublishModel(CopilotPublishModel *model)
{
    if (m_publish == model)
        return;
    // The handles sit in fixed slots that are reused below, so the old connections must be cut
    // before they are overwritten.
    for (auto &connection : m_publishConnections)
        disconnect(connection);
    m_publish = model;
    if (m_publish) {
        auto notify = [this] { notifyPublish(); };
        m_publishConnections[0] = connect(m_publish, &CopilotPublishModel::phaseChanged, this, notify);
        m_publishConnections[1] =
            connect(m_publish, &CopilotPublishModel::thumbnailCandidatesChanged, this, notify);
        m_publishConnections[2] =
            connect(m_publish, &CopilotPublishModel::thumbnailScoresChanged, this, notify);
        m_publishConnections[3] = connect(m_publish, &CopilotPublishModel::messageChanged, this, notify);
        m_publishConnections[4] =
            connect(m_publish, &CopilotPublishModel::savedThumbnailURLChanged, this, notify);
        // The model can be destroyed while it is still set here; this makes the publish card read
        // its state again instead of keeping the last one.
        m_publishConnections[5] = connect(m_publish, &QObject::destroyed, this, notify);
    }
    notifyPublish();
}

void CopilotPanelViewModel::setProposal(std::optional<CopilotProposal> proposal)
{
    if (support::assignIfChanged(m_proposal, std::move(proposal)))
        Q_EMIT proposalChanged();
}

// Goes through JSON text so that the reader gets plain maps and lists. Without a proposal the
// result is an invalid value, which setProposalValue in turn reads as clearing.
QVariant CopilotPanelViewModel::proposalValue() const
{
    if (!m_proposal)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(m_proposal->encoded().dump())).toVariant();
}

// Accepts what proposalValue returns as well as a script object. Whatever cannot be read as a
// proposal clears the current one instead of leaving it in place.
void CopilotPanelViewModel::setProposalValue(const QVariant &given)
{
    // A binding may hand over the script value itself.
    const QVariant value = given.canConvert<QJSValue>() && given.metaType() == QMetaType::fromType<QJSValue>()
                               ? given.value<QJSValue>().toVariant()
                               : given;
    if (!value.isValid() || value.isNull()) {
        setProposal(std::nullopt);
        return;
    }
    // The Copilot hands its proposal over with "has…" flags beside optional fields that are
    // present but empty; the block's own reading wants them absent.
    QVariantMap map = value.toMap();
    // A value that is not a map converts to an empty one, so a plain string also ends here and
    // clears the proposal.
    if (map.isEmpty()) {
        setProposal(std::nullopt);
        return;
    }
    // Only a flag that is present and false removes its field: hasSetGrade false with an empty
    // setGrade drops setGrade, while a map without the flag, such as one from proposalValue, keeps
    // it.
    if (map.contains(u"hasKeepCutPauses"_s) && !map.value(u"hasKeepCutPauses"_s).toBool())
        map.remove(u"keepCutPauses"_s);
    if (map.contains(u"hasSetGrade"_s) && !map.value(u"hasSetGrade"_s).toBool())
        map.remove(u"setGrade"_s);
    // The same strict reading as the block in an answer.
    const QByteArray json = QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
    const auto parsed = support::jsonread::parseOrDiscard(json.toStdString());
    setProposal(parsed.is_discarded() ? std::nullopt : CopilotProposal::decode(parsed));
}

void CopilotPanelViewModel::setInputText(const QString &text)
{
    // Stops the echo when a text field bound in both directions writes back the value it has just
    // received.
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
    refreshCanSend();
}

ChatPhase CopilotPanelViewModel::rulesPhase() const
{
    return m_phase;
}

// Compares with the stored answer so that canSendChanged fires only when it flips: going from ""
// to "a" emits, going on to "ab" does not. Code that changes one of the three inputs has to call
// this, or canSend() stays out of date.
void CopilotPanelViewModel::refreshCanSend()
{
    const bool can = Rules::canSend(m_inputText, m_sending, rulesPhase());
    if (can == m_canSend)
        return;
    m_canSend = can;
    Q_EMIT canSendChanged();
}

CopilotPanelViewModel::Card CopilotPanelViewModel::phaseCard() const
{
    // The cast carries the bare number over, so Card must keep the values of PhaseCard in the same
    // order.
    return static_cast<Card>(Rules::phaseCard(rulesPhase()));
}

bool CopilotPanelViewModel::fieldEnabled() const
{
    return Rules::fieldEnabled(m_sending, rulesPhase());
}

bool CopilotPanelViewModel::canSend() const
{
    return m_canSend;
}

bool CopilotPanelViewModel::publishPhaseEnabled() const
{
    // Without settings the mode counts as confirm, which leaves the publish phase enabled.
    const auto mode =
        m_settings ? m_settings->publishing()->publishPhaseMode() : preferences::PublishPhaseMode::confirm;
    return Rules::publishPhaseEnabled(mode);
}

bool CopilotPanelViewModel::publishStartDisabled() const
{
    std::optional<CopilotPublishModel::PhaseKind> publish;
    if (m_publish)
        publish = m_publish->phaseKind();
    return Rules::publishStartDisabled(publish, rulesPhase());
}

// Covers the gap in which the chat is already in its publishing phase but no publish model has
// been set yet.
bool CopilotPanelViewModel::publishStarting() const
{
    return !m_publish && m_phase == Phase::Publishing;
}

QString CopilotPanelViewModel::consentTitle() const
{
    return Rules::consentTitle(consentLabel());
}

// The text depends on two providers, the assistant's and the one for thumbnails; the latter is
// empty while there are no settings.
QString CopilotPanelViewModel::consentDetail() const
{
    const QString thumbnailProvider =
        m_settings ? m_settings->assistant()->imageGenDestination().provider : QString();
    return assistant::AssistantConsentScope::text(consentProvider(), thumbnailProvider, consentLabel());
}

QString CopilotPanelViewModel::consentFramesNote() const
{
    const QString thumbnailProvider =
        m_settings ? m_settings->assistant()->imageGenDestination().provider : QString();
    // The portrait is mentioned exactly when the consent for these two providers also covers the
    // AI thumbnail.
    const bool portraitToo = assistant::AssistantConsentScope::features(consentProvider(), thumbnailProvider)
                                 .contains(assistant::AssistantConsentScope::Feature::aiThumbnail);
    return Rules::consentFramesNote(consentSendsFrames(), portraitToo, consentLabel());
}

QString CopilotPanelViewModel::declinedDetail() const
{
    return Rules::declinedDetail(hasWaitingQuestion());
}

// More than a getter: it cancels a running recording, but only after the check, so a press that
// cannot send leaves the recording alone. The field is not cleared here; that waits for sent().
QString CopilotPanelViewModel::textToSend()
{
    if (!m_canSend)
        return {};
    if (m_dictation && m_dictation->phase() == DictationPhase::Recording)
        m_dictation->cancel();
    return m_inputText;
}

// A refused message stays in the field for another try. Clearing goes through setInputText, which
// also turns canSend off.
void CopilotPanelViewModel::sent(bool accepted)
{
    if (accepted)
        setInputText(QString());
}

void CopilotPanelViewModel::pressDictation()
{
    support::detach(runDictation());
}

// One button for both directions: a press while recording stops and transcribes, a press in any
// other phase is handed to start().
QCoro::Task<> CopilotPanelViewModel::runDictation()
{
    const execution::RunGuard guard = execution::RunGuard::of(this);
    // A local pointer, so the run stays with the source it began with even if setDictation
    // installs another during the wait.
    QPointer<DictationSource> dictation = m_dictation;
    if (!dictation)
        co_return;
    if (dictation->phase() == DictationPhase::Recording) {
        auto transcribing = dictation->stopAndTranscribe();
        const std::optional<QString> text = co_await transcribing;
        // This object may be gone after the wait, so the guard is asked before m_inputText is
        // touched. Without a transcript the field stays as it is.
        if (!guard.still() || !text)
            co_return;
        // What was typed while the recording was transcribed stays in front of the transcript.
        setInputText(Rules::mergeDictation(m_inputText, *text));
        co_return;
    }
    // No guard is needed here, since nothing of this object is used after the wait.
    auto starting = dictation->start();
    co_await starting;
}

void CopilotPanelViewModel::pressVoice()
{
    if (!m_voice)
        return;
    // An active session is stopped at once, without a coroutine; only starting has to be awaited.
    if (voice::VoiceBridgeModel::isActive(m_voice->phase())) {
        m_voice->stop();
        return;
    }
    support::detach(runVoiceStart());
}

QCoro::Task<> CopilotPanelViewModel::runVoiceStart()
{
    QPointer<VoiceSource> voice = m_voice;
    if (!voice)
        co_return;
    auto starting = voice->start();
    co_await starting;
}

// The order matters: the acceptance is stored and the prompt dismissed before the start, so both
// are in place when it runs. The acceptance is kept even if no voice source is set.
void CopilotPanelViewModel::acceptVoiceDisclaimer()
{
    if (m_settings)
        m_settings->voice()->setVoiceCloudDisclaimerAccepted(true);
    if (!m_voice)
        return;
    m_voice->dismissPrompt();
    support::detach(runVoiceStart());
}

// Only closes the prompt; no acceptance is stored and no session starts.
void CopilotPanelViewModel::dismissVoiceDisclaimer()
{
    if (m_voice)
        m_voice->dismissPrompt();
}

// A recording is cancelled, not transcribed, so closing the panel adds no text. The typed text and
// the proposal stay.
void CopilotPanelViewModel::disappear()
{
    if (m_dictation)
        m_dictation->cancel();
    if (m_voice)
        m_voice->stop();
}

bool CopilotPanelViewModel::mayReopen() const
{
    return Rules::reopens(rulesPhase());
}

// Narrower than mayReopen, which also holds while an assistant is missing or consent was declined:
// only an open question can be declined.
bool CopilotPanelViewModel::mayDecline() const
{
    return m_phase == Phase::NeedsConsent;
}

// Takes the setting over at the moment the card appears. setSettings connects no signal for it, so
// a later change does not reach the note through there.
void CopilotPanelViewModel::consentCardShown()
{
    if (m_settings)
        setConsentSendsFrames(m_settings->assistant()->copilotSendsFrames());
}

void CopilotPanelViewModel::openAssistantSettings()
{
    Q_EMIT assistantSettingsRequested();
}

} // namespace lumvarde::copilot

#include "moc_CopilotPanelViewModel.cpp"
