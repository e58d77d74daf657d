/*
 * Computes each value of the input row on demand from the panel's sources and settings; nothing is
 * cached. A missing source is normal: flags turn false, hints turn empty and symbols fall back to
 * the idle phase. Being shown needs both a source and its settings switch, whereas enabled,
 * pulsing and highlighted look at the source without the switch. No function here emits changed(),
 * so that has to happen from outside when an input moves.
 */
#include "copilot/CopilotInputRowState.h"

#include "copilot/CopilotPanelRules.h"
#include "copilot/CopilotPanelViewModel.h"
#include "preferences/Settings.h"
#include "voice/VoiceSettingsSection.h"

namespace lumvarde::copilot {

using DictationPhase = voice::DictationModel::Phase;
using VoicePhase = voice::VoiceBridgeModel::Phase;
using Rules = CopilotPanelRules;

// Only a reference to the panel is kept, so the panel must outlive any use of the getters.
CopilotInputRowState::CopilotInputRowState(const CopilotPanelViewModel &panel, QObject *parent)
    : QObject(parent), m_panel(panel)
{
}

bool CopilotInputRowState::dictationSwitchOn() const
{
    // Missing settings count as switched off.
    return m_panel.settings() && m_panel.settings()->voice()->dictationEnabled();
}

bool CopilotInputRowState::voiceSwitchOn() const
{
    return m_panel.settings() && m_panel.settings()->voice()->voiceRealtimeEnabled();
}

bool CopilotInputRowState::dictationShown() const
{
    return m_panel.dictation() && dictationSwitchOn();
}

bool CopilotInputRowState::dictationButtonEnabled() const
{
    const DictationSource *dictation = m_panel.dictation();
    // Sending blocks dictation in whatever phase it is.
    if (!dictation || m_panel.isSending())
        return false;
    const auto phase = dictation->phase();
    // Recording does not disable the button, so a running recording can still be ended with it.
    return phase != DictationPhase::Transcribing && phase != DictationPhase::Unavailable;
}

QString CopilotInputRowState::micSymbol() const
{
    // Idle stands in for a missing source, so the rules get a valid phase.
    return Rules::micSymbol(m_panel.dictation() ? m_panel.dictation()->phase() : DictationPhase::Idle);
}

bool CopilotInputRowState::micPulses() const
{
    return m_panel.dictation() && m_panel.dictation()->phase() == DictationPhase::Transcribing;
}

bool CopilotInputRowState::micHighlighted() const
{
    return m_panel.dictation() && m_panel.dictation()->phase() == DictationPhase::Recording;
}

QString CopilotInputRowState::dictationHint() const
{
    if (!dictationShown())
        return {};
    // dictationShown() has already proved that the source exists, so it is dereferenced without
    // another test.
    return Rules::dictationHint(m_panel.dictation()->phase(), m_panel.dictation()->failureMessage());
}

bool CopilotInputRowState::voiceShown() const
{
    return m_panel.voice() && voiceSwitchOn();
}

bool CopilotInputRowState::voiceButtonEnabled() const
{
    // Unlike the dictation button, this one ignores whether a message is being sent.
    return m_panel.voice() && m_panel.voice()->phase() != VoicePhase::unavailable;
}

QString CopilotInputRowState::voiceSymbol() const
{
    return Rules::voiceSymbol(m_panel.voice() ? m_panel.voice()->phase() : VoicePhase::idle);
}

bool CopilotInputRowState::voicePulses() const
{
    return m_panel.voice() && m_panel.voice()->phase() == VoicePhase::connecting;
}

bool CopilotInputRowState::voiceHighlighted() const
{
    // A connecting session pulses instead, so highlight and pulse are never on together.
    return m_panel.voice() && voice::VoiceBridgeModel::isActive(m_panel.voice()->phase()) && !voicePulses();
}

QString CopilotInputRowState::voiceHint() const
{
    if (!voiceShown())
        return {};
    // Non-null here, because voiceShown() returned true.
    const VoiceSource *voice = m_panel.voice();
    return Rules::voiceHint(voice->phase(), voice->failureMessage(), voice->liveTranscript(),
                            voice->echoCancellationUnavailable());
}

bool CopilotInputRowState::voiceDisclaimerShown() const
{
    // Follows the phase alone; the settings switch plays no part.
    return m_panel.voice() && m_panel.voice()->phase() == VoicePhase::needsDisclaimer;
}

QStringList CopilotInputRowState::voiceDisclaimerTexts() const
{
    // Readers tell the texts apart by position, so the order must stay: accept is at index 2,
    // decline at 3.
    return {voice::VoiceCloudDisclaimer::title(), voice::VoiceCloudDisclaimer::body(),
            voice::VoiceCloudDisclaimer::acceptLabel(), voice::VoiceCloudDisclaimer::declineLabel()};
}

} // namespace lumvarde::copilot

#include "moc_CopilotInputRowState.cpp"
