#pragma once

#include "copilot/CopilotInputSources.h"
#include "copilot/CopilotPanelRules.h"
#include "copilot/CopilotProposal.h"
#include "copilot/CopilotPublishModel.h"
#include "preferences/Settings.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumvarde::copilot {

class CopilotInputRowState;
class CopilotPublishCardState;
class CopilotProposalCardState;

// What the Copilot side panel shows and enables, decided from the Copilot's readings that the view
// binds in (phase, sending, publish model, pending proposal, consent destination) and the shared
// settings; and the panel's own input row: the typed text, dictation into it and the voice session.
//
// The panel calls the Copilot's operations itself; this model says whether a press may go through
// (textToSend(), mayReopen(), mayDecline()). Dictation and voice are optional: without them their
// buttons and hints are absent. Every property notifies only on a real change. GUI thread only.
//
// What the input row, the publish card and the proposal card show sits in a section object each
// (inputRow, publishCard, proposalCard).
class CopilotPanelViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("copilot/CopilotInputRowState.h")
    Q_MOC_INCLUDE("copilot/CopilotProposalCardState.h")
    Q_MOC_INCLUDE("copilot/CopilotPublishCardState.h")

    Q_PROPERTY(
        lumvarde::preferences::Settings *settings READ settings WRITE setSettings NOTIFY settingsChanged)

    // Bound in from the Copilot.
    Q_PROPERTY(lumvarde::copilot::CopilotModel::Phase chatPhase READ chatPhase WRITE setChatPhase NOTIFY
                   stateChanged)
    Q_PROPERTY(bool isSending READ isSending WRITE setSending NOTIFY stateChanged)
    Q_PROPERTY(lumvarde::copilot::CopilotPublishModel *publishModel READ publishModel WRITE setPublishModel
                   NOTIFY publishChanged)
    // consentLabel, consentProvider, hasWaitingQuestion, editDir and executingProposal: stored,
    // below.
    // The pending proposal in its block form (summary, keepCutPauses, setGrade, startPublish);
    // null or anything that does not decode is none.
    Q_PROPERTY(QVariant proposal READ proposalValue WRITE setProposalValue NOTIFY proposalChanged)

    // The panel's own state.
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    // consentSendsFrames: stored, below.

    // What the view shows.
    Q_PROPERTY(Card phaseCard READ phaseCard NOTIFY stateChanged)
    LUMVARDE_COMPUTED_ON(bool, fieldEnabled, stateChanged)
    LUMVARDE_COMPUTED_ON(bool, canSend, canSendChanged)
    LUMVARDE_COMPUTED_ON(bool, publishPhaseEnabled, settingsReadingsChanged)
    LUMVARDE_COMPUTED_ON(bool, publishStartDisabled, publishChanged)
    LUMVARDE_COMPUTED_ON(bool, publishStarting, publishChanged)
    LUMVARDE_COMPUTED_ON(QString, consentTitle, consentChanged)
    LUMVARDE_COMPUTED_ON(QString, consentDetail, consentChanged)
    LUMVARDE_COMPUTED_ON(QString, consentFramesNote, consentChanged)
    LUMVARDE_COMPUTED_ON(QString, declinedDetail, consentChanged)
    Q_PROPERTY(lumvarde::copilot::CopilotInputRowState *inputRow READ inputRow CONSTANT)
    Q_PROPERTY(lumvarde::copilot::CopilotPublishCardState *publishCard READ publishCard CONSTANT)
    Q_PROPERTY(lumvarde::copilot::CopilotProposalCardState *proposalCard READ proposalCard CONSTANT)

public:
    // The Copilot's own phases; views name them as CopilotModel.Phase.
    using Phase = CopilotModel::Phase;
    enum class Card { None, Degradation, ChooseAssistant, Consent, Declined };
    Q_ENUM(Card)
    enum class Body { Failure, Ready, NotApproved, Skipped, Progress, Confirm, Done };
    Q_ENUM(Body)

    explicit CopilotPanelViewModel(QObject *parent = nullptr);
    ~CopilotPanelViewModel() override;

    // The input row's models; none leaves their buttons and hints away. The panel does not own them.
    void setDictation(DictationSource *dictation);
    void setVoice(VoiceSource *voice);
    [[nodiscard]] DictationSource *dictation() const { return m_dictation; }
    [[nodiscard]] VoiceSource *voice() const { return m_voice; }

    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    void setSettings(preferences::Settings *settings);
    [[nodiscard]] Phase chatPhase() const { return m_phase; }
    void setChatPhase(Phase phase);
    [[nodiscard]] bool isSending() const { return m_sending; }
    void setSending(bool sending);
    [[nodiscard]] CopilotPublishModel *publishModel() const { return m_publish; }
    void setPublishModel(CopilotPublishModel *model);
    [[nodiscard]] const std::optional<CopilotProposal> &proposal() const { return m_proposal; }
    void setProposal(std::optional<CopilotProposal> proposal);
    [[nodiscard]] QVariant proposalValue() const;
    void setProposalValue(const QVariant &value);

    [[nodiscard]] QString inputText() const { return m_inputText; }
    void setInputText(const QString &text);

    [[nodiscard]] Card phaseCard() const;
    [[nodiscard]] CopilotInputRowState *inputRow() const { return m_inputRow; }
    [[nodiscard]] CopilotPublishCardState *publishCard() const { return m_publishCard; }
    [[nodiscard]] CopilotProposalCardState *proposalCard() const { return m_proposalCard; }

    // The text to hand to the Copilot's send, or a null text when nothing may be sent now. A
    // recording in progress is discarded, not transcribed. Call sent() with send's answer.
    Q_INVOKABLE QString textToSend();
    // Empties the field after the Copilot took the text; keeps it for another try otherwise.
    Q_INVOKABLE void sent(bool accepted);
    // The dictation button: stops and transcribes a recording into the field, starts one otherwise.
    Q_INVOKABLE void pressDictation();
    // The voice button: ends an active or starting session at once, starts one otherwise.
    Q_INVOKABLE void pressVoice();
    Q_INVOKABLE void acceptVoiceDisclaimer();
    // Declined or dismissed.
    Q_INVOKABLE void dismissVoiceDisclaimer();
    // The panel leaves the screen: dictation is cancelled, then the voice session stopped. The
    // view cancels the Copilot after this.
    Q_INVOKABLE void disappear();
    // Whether "Try again" of the assistant card or "Ask again" of the declined card may route the
    // Copilot again now.
    [[nodiscard]] Q_INVOKABLE bool mayReopen() const;
    // Whether "Don't allow" still finds the consent question.
    [[nodiscard]] Q_INVOKABLE bool mayDecline() const;
    // The consent card appears: its switch starts from the stored frames permission.
    Q_INVOKABLE void consentCardShown();
    // "Assistant settings…": asks the owner to show the Assistant tab of the settings window.
    Q_INVOKABLE void openAssistantSettings();

    // Bound in from the Copilot; each change of the consent ones is a consentChanged(), of the
    // proposal's a proposalChanged().
    LUMVARDE_PROPERTY(CopilotPanelViewModel, QString, consentLabel, setConsentLabel)
    LUMVARDE_PROPERTY(CopilotPanelViewModel, QString, consentProvider, setConsentProvider)
    LUMVARDE_PROPERTY(CopilotPanelViewModel, bool, hasWaitingQuestion, setHasWaitingQuestion)
    LUMVARDE_PROPERTY(CopilotPanelViewModel, QString, editDir, setEditDir)
    LUMVARDE_PROPERTY(CopilotPanelViewModel, bool, executingProposal, setExecutingProposal)
    // The consent card's switch.
    LUMVARDE_PROPERTY(CopilotPanelViewModel, bool, consentSendsFrames, setConsentSendsFrames)

public:
Q_SIGNALS:
    void settingsChanged();
    void stateChanged();
    void publishChanged();
    void consentChanged();
    void proposalChanged();
    void inputTextChanged();
    void canSendChanged();
    void settingsReadingsChanged();
    void assistantSettingsRequested();

private:
    QCoro::Task<> runDictation();
    QCoro::Task<> runVoiceStart();
    void refreshCanSend();
    [[nodiscard]] ChatPhase rulesPhase() const;
    void notifyPublish();
    void notifyInputRow();
    // Holds `source` in `held`, the input row following its changes.
    template <typename Source>
    void followSource(QPointer<Source> &held, Source *source, QMetaObject::Connection &connection);

    QPointer<preferences::Settings> m_settings;
    QPointer<DictationSource> m_dictation;
    QPointer<VoiceSource> m_voice;
    QPointer<CopilotPublishModel> m_publish;
    QMetaObject::Connection m_publishConnections[6];
    QList<QMetaObject::Connection> m_settingsConnections;
    QMetaObject::Connection m_dictationConnection;
    QMetaObject::Connection m_voiceConnection;
    CopilotInputRowState *m_inputRow;
    CopilotPublishCardState *m_publishCard;
    CopilotProposalCardState *m_proposalCard;

    Phase m_phase = Phase::Idle;
    bool m_sending = false;
    std::optional<CopilotProposal> m_proposal;
    QString m_inputText;
    bool m_canSend = false;
};

} // namespace lumvarde::copilot
