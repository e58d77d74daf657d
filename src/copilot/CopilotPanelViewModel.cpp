#include "copilot/CopilotPanelViewModel.h"

#include "assistant/AssistantConsentScope.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
#include "support/JsonRead.h"
#include "voice/VoiceSettingsSection.h"

#include <QFileInfo>
#include <QJSValue>
#include <QJsonDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

using DictationPhase = voice::DictationModel::Phase;
using VoicePhase = voice::VoiceBridgeModel::Phase;
using Rules = CopilotPanelRules;

CopilotPanelViewModel::CopilotPanelViewModel(QObject *parent) : QObject(parent)
{
    // The apply button and the refusal line follow the automatic cut's claims on the folder.
    m_gateConnection =
        connect(&project::EDLWriteGate::claims(), &project::EDLWriteGateClaims::byEditDirChanged, this,
                &CopilotPanelViewModel::proposalChanged);
}

CopilotPanelViewModel::~CopilotPanelViewModel() = default;

void CopilotPanelViewModel::setDictation(DictationSource *dictation)
{
    if (m_dictation == dictation)
        return;
    disconnect(m_dictationConnection);
    m_dictation = dictation;
    if (m_dictation)
        m_dictationConnection = connect(m_dictation, &DictationSource::changed, this,
                                        &CopilotPanelViewModel::inputSourcesChanged);
    Q_EMIT inputSourcesChanged();
}

void CopilotPanelViewModel::setVoice(VoiceSource *voice)
{
    if (m_voice == voice)
        return;
    disconnect(m_voiceConnection);
    m_voice = voice;
    if (m_voice)
        m_voiceConnection =
            connect(m_voice, &VoiceSource::changed, this, &CopilotPanelViewModel::inputSourcesChanged);
    Q_EMIT inputSourcesChanged();
}

void CopilotPanelViewModel::setSettings(preferences::Settings *settings)
{
    if (m_settings == settings)
        return;
    for (const auto &connection : std::as_const(m_settingsConnections))
        disconnect(connection);
    m_settingsConnections.clear();
    m_settings = settings;
    if (m_settings) {
        m_settingsConnections
            << connect(m_settings->voice(), &preferences::VoicePreferences::dictationEnabledChanged, this,
                       &CopilotPanelViewModel::inputSourcesChanged)
            << connect(m_settings->voice(), &preferences::VoicePreferences::voiceRealtimeEnabledChanged, this,
                       &CopilotPanelViewModel::inputSourcesChanged)
            << connect(m_settings->publishing(), &preferences::PublishingPreferences::publishPhaseModeChanged,
                       this, &CopilotPanelViewModel::settingsReadingsChanged)
            << connect(m_settings->assistant(), &preferences::AssistantPreferences::imageGenBaseURLChanged,
                       this, &CopilotPanelViewModel::consentChanged);
    }
    Q_EMIT settingsChanged();
    Q_EMIT settingsReadingsChanged();
    Q_EMIT inputSourcesChanged();
    Q_EMIT consentChanged();
}

void CopilotPanelViewModel::setChatPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT stateChanged();
    Q_EMIT publishChanged();
    refreshCanSend();
}

void CopilotPanelViewModel::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT stateChanged();
    Q_EMIT inputSourcesChanged();
    refreshCanSend();
}

void CopilotPanelViewModel::setPublishModel(CopilotPublishModel *model)
{
    if (m_publish == model)
        return;
    for (auto &connection : m_publishConnections)
        disconnect(connection);
    m_publish = model;
    if (m_publish) {
        auto notify = [this] { Q_EMIT publishChanged(); };
        m_publishConnections[0] = connect(m_publish, &CopilotPublishModel::phaseChanged, this, notify);
        m_publishConnections[1] =
            connect(m_publish, &CopilotPublishModel::thumbnailCandidatesChanged, this, notify);
        m_publishConnections[2] =
            connect(m_publish, &CopilotPublishModel::thumbnailScoresChanged, this, notify);
        m_publishConnections[3] = connect(m_publish, &CopilotPublishModel::messageChanged, this, notify);
        m_publishConnections[4] =
            connect(m_publish, &CopilotPublishModel::savedThumbnailURLChanged, this, notify);
        m_publishConnections[5] = connect(m_publish, &QObject::destroyed, this, notify);
    }
    Q_EMIT publishChanged();
}

void CopilotPanelViewModel::setConsentLabel(const QString &label)
{
    if (m_consentLabel == label)
        return;
    m_consentLabel = label;
    Q_EMIT consentChanged();
}

void CopilotPanelViewModel::setConsentProvider(const QString &provider)
{
    if (m_consentProvider == provider)
        return;
    m_consentProvider = provider;
    Q_EMIT consentChanged();
}

void CopilotPanelViewModel::setHasWaitingQuestion(bool waiting)
{
    if (m_waitingQuestion == waiting)
        return;
    m_waitingQuestion = waiting;
    Q_EMIT consentChanged();
}

void CopilotPanelViewModel::setEditDir(const QString &editDir)
{
    if (m_editDir == editDir)
        return;
    m_editDir = editDir;
    Q_EMIT proposalChanged();
}

void CopilotPanelViewModel::setExecutingProposal(bool executing)
{
    if (m_executing == executing)
        return;
    m_executing = executing;
    Q_EMIT proposalChanged();
}

void CopilotPanelViewModel::setProposal(std::optional<CopilotProposal> proposal)
{
    if (m_proposal == proposal)
        return;
    m_proposal = std::move(proposal);
    Q_EMIT proposalChanged();
}

QVariant CopilotPanelViewModel::proposalValue() const
{
    if (!m_proposal)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(m_proposal->encoded().dump())).toVariant();
}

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
    if (map.isEmpty()) {
        setProposal(std::nullopt);
        return;
    }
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
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
    refreshCanSend();
}

void CopilotPanelViewModel::setConsentSendsFrames(bool sends)
{
    if (m_consentSendsFrames == sends)
        return;
    m_consentSendsFrames = sends;
    Q_EMIT consentChanged();
}

ChatPhase CopilotPanelViewModel::rulesPhase() const
{
    return static_cast<ChatPhase>(m_phase);
}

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

bool CopilotPanelViewModel::publishStarting() const
{
    return !m_publish && m_phase == Phase::Publishing;
}

CopilotPanelViewModel::Body CopilotPanelViewModel::publishBody() const
{
    if (!m_publish)
        return Body::Ready;
    return static_cast<Body>(Rules::publishBody(m_publish->phaseKind()));
}

bool CopilotPanelViewModel::publishSkipShown() const
{
    return m_publish && Rules::publishSkipShown(m_publish->phaseKind());
}

bool CopilotPanelViewModel::publishBusy() const
{
    return m_publish && Rules::publishBusy(m_publish->phaseKind());
}

QString CopilotPanelViewModel::publishProgressText() const
{
    return Rules::publishProgressText(m_publish ? m_publish->messageText() : QString());
}

QString CopilotPanelViewModel::publishDoneTitle() const
{
    return Rules::publishDoneTitle(m_publish && !m_publish->savedThumbnailURLText().isEmpty());
}

QString CopilotPanelViewModel::savedThumbnailLine() const
{
    if (!m_publish || m_publish->savedThumbnailURLText().isEmpty())
        return {};
    return tr("Thumbnail: %1").arg(QFileInfo(m_publish->savedThumbnailURLText()).fileName());
}

QString CopilotPanelViewModel::publishDoneNote() const
{
    if (!m_publish || m_publish->phaseKind() != CopilotPublishModel::PhaseKind::Done ||
        !m_publish->savedThumbnailURLText().isEmpty())
        return {};
    return m_publish->message().value_or(QString());
}

QVariantList CopilotPanelViewModel::candidates() const
{
    QVariantList list;
    if (!m_publish)
        return list;
    const QStringList paths = m_publish->thumbnailCandidates();
    const QList<double> scores = m_publish->thumbnailScores();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        list.append(QVariantMap{
            {u"path"_s, path},
            {u"url"_s, QUrl::fromLocalFile(path)},
            {u"caption"_s, Rules::candidateCaption(path, Rules::thumbnailScore(scores, i))},
            {u"accessibleName"_s, Rules::candidateAccessibleName(path)},
        });
    }
    return list;
}

QVariantMap CopilotPanelViewModel::publishFailure() const
{
    if (!m_publish || !m_publish->phase().error())
        return {};
    const execution::EngineFailurePresentation note =
        m_publish->phase().error()->presentation(execution::EngineFailureContext::CopilotPublish, true);
    QVariantMap value{{u"headline"_s, note.headline}, {u"nextStep"_s, note.nextStep}};
    if (note.detail)
        value.insert(u"detail"_s, *note.detail);
    return value;
}

QString CopilotPanelViewModel::consentTitle() const
{
    return Rules::consentTitle(m_consentLabel);
}

QString CopilotPanelViewModel::consentDetail() const
{
    const QString thumbnailProvider =
        m_settings ? m_settings->assistant()->imageGenDestination().provider : QString();
    return assistant::AssistantConsentScope::text(m_consentProvider, thumbnailProvider, m_consentLabel);
}

QString CopilotPanelViewModel::consentFramesNote() const
{
    const QString thumbnailProvider =
        m_settings ? m_settings->assistant()->imageGenDestination().provider : QString();
    const bool portraitToo = assistant::AssistantConsentScope::features(m_consentProvider, thumbnailProvider)
                                 .contains(assistant::AssistantConsentScope::Feature::aiThumbnail);
    return Rules::consentFramesNote(m_consentSendsFrames, portraitToo, m_consentLabel);
}

QString CopilotPanelViewModel::declinedDetail() const
{
    return Rules::declinedDetail(m_waitingQuestion);
}

QString CopilotPanelViewModel::proposalSummary() const
{
    return m_proposal ? m_proposal->summary : QString();
}

QVariantList CopilotPanelViewModel::proposalBadges() const
{
    QVariantList list;
    if (!m_proposal)
        return list;
    const ProposalBadges badges = Rules::proposalBadges(*m_proposal);
    const auto badge = [&list](const QString &text, const QString &tone) {
        list.append(QVariantMap{{u"text"_s, text}, {u"tone"_s, tone}});
    };
    if (badges.kept > 0)
        badge(Rules::keptBadge(badges.kept), u"accent"_s);
    if (badges.cut > 0)
        badge(Rules::cutBadge(badges.cut), u"destructive"_s);
    if (!badges.level.isEmpty())
        badge(Rules::levelBadge(badges.level), u"secondary"_s);
    return list;
}

QString CopilotPanelViewModel::proposalRefusal() const
{
    if (!m_proposal || m_editDir.isEmpty())
        return {};
    // An automatic cut, or another step rewriting the cut right now: the proposal waits for it.
    return project::EDLWriteGate::busyText(m_editDir).value_or(QString());
}

bool CopilotPanelViewModel::applyEnabled() const
{
    if (!m_proposal)
        return false;
    std::optional<QString> refusal;
    if (!m_editDir.isEmpty())
        refusal = project::EDLWriteGate::busyText(m_editDir);
    return Rules::applyEnabled(*m_proposal, m_executing, refusal);
}

bool CopilotPanelViewModel::dictationSwitchOn() const
{
    return m_settings && m_settings->voice()->dictationEnabled();
}

bool CopilotPanelViewModel::voiceSwitchOn() const
{
    return m_settings && m_settings->voice()->voiceRealtimeEnabled();
}

bool CopilotPanelViewModel::dictationShown() const
{
    return m_dictation && dictationSwitchOn();
}

bool CopilotPanelViewModel::dictationButtonEnabled() const
{
    if (!m_dictation || m_sending)
        return false;
    const auto phase = m_dictation->phase();
    return phase != DictationPhase::Transcribing && phase != DictationPhase::Unavailable;
}

QString CopilotPanelViewModel::micSymbol() const
{
    return Rules::micSymbol(m_dictation ? m_dictation->phase() : DictationPhase::Idle);
}

bool CopilotPanelViewModel::micPulses() const
{
    return m_dictation && m_dictation->phase() == DictationPhase::Transcribing;
}

bool CopilotPanelViewModel::micHighlighted() const
{
    return m_dictation && m_dictation->phase() == DictationPhase::Recording;
}

QString CopilotPanelViewModel::dictationHint() const
{
    if (!dictationShown())
        return {};
    return Rules::dictationHint(m_dictation->phase(), m_dictation->failureMessage());
}

bool CopilotPanelViewModel::voiceShown() const
{
    return m_voice && voiceSwitchOn();
}

bool CopilotPanelViewModel::voiceButtonEnabled() const
{
    return m_voice && m_voice->phase() != VoicePhase::unavailable;
}

QString CopilotPanelViewModel::voiceSymbol() const
{
    return Rules::voiceSymbol(m_voice ? m_voice->phase() : VoicePhase::idle);
}

bool CopilotPanelViewModel::voicePulses() const
{
    return m_voice && m_voice->phase() == VoicePhase::connecting;
}

bool CopilotPanelViewModel::voiceHighlighted() const
{
    return m_voice && voice::VoiceBridgeModel::isActive(m_voice->phase()) && !voicePulses();
}

QString CopilotPanelViewModel::voiceHint() const
{
    if (!voiceShown())
        return {};
    return Rules::voiceHint(m_voice->phase(), m_voice->failureMessage(), m_voice->liveTranscript(),
                            m_voice->echoCancellationUnavailable());
}

bool CopilotPanelViewModel::voiceDisclaimerShown() const
{
    return m_voice && m_voice->phase() == VoicePhase::needsDisclaimer;
}

QStringList CopilotPanelViewModel::voiceDisclaimerTexts() const
{
    return {voice::VoiceCloudDisclaimer::title(), voice::VoiceCloudDisclaimer::body(),
            voice::VoiceCloudDisclaimer::acceptLabel(), voice::VoiceCloudDisclaimer::declineLabel()};
}

QString CopilotPanelViewModel::textToSend()
{
    if (!m_canSend)
        return {};
    if (m_dictation && m_dictation->phase() == DictationPhase::Recording)
        m_dictation->cancel();
    return m_inputText;
}

void CopilotPanelViewModel::sent(bool accepted)
{
    if (accepted)
        setInputText(QString());
}

void CopilotPanelViewModel::pressDictation()
{
    runDictation();
}

QCoro::Task<> CopilotPanelViewModel::runDictation()
{
    QPointer<CopilotPanelViewModel> self(this);
    QPointer<DictationSource> dictation = m_dictation;
    if (!dictation)
        co_return;
    if (dictation->phase() == DictationPhase::Recording) {
        auto transcribing = dictation->stopAndTranscribe();
        const std::optional<QString> text = co_await transcribing;
        if (!self || !text)
            co_return;
        // What was typed while the recording was transcribed stays in front of the transcript.
        setInputText(Rules::mergeDictation(m_inputText, *text));
        co_return;
    }
    auto starting = dictation->start();
    co_await starting;
}

void CopilotPanelViewModel::pressVoice()
{
    if (!m_voice)
        return;
    if (voice::VoiceBridgeModel::isActive(m_voice->phase())) {
        m_voice->stop();
        return;
    }
    runVoiceStart();
}

QCoro::Task<> CopilotPanelViewModel::runVoiceStart()
{
    QPointer<VoiceSource> voice = m_voice;
    if (!voice)
        co_return;
    auto starting = voice->start();
    co_await starting;
}

void CopilotPanelViewModel::acceptVoiceDisclaimer()
{
    if (m_settings)
        m_settings->voice()->setVoiceCloudDisclaimerAccepted(true);
    if (!m_voice)
        return;
    m_voice->dismissPrompt();
    runVoiceStart();
}

void CopilotPanelViewModel::dismissVoiceDisclaimer()
{
    if (m_voice)
        m_voice->dismissPrompt();
}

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

bool CopilotPanelViewModel::mayDecline() const
{
    return m_phase == Phase::NeedsConsent;
}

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
