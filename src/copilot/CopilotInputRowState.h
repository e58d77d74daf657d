#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::copilot {

class CopilotPanelViewModel;

// What the panel's input row shows of dictation and the voice session: whether their buttons are
// there and enabled, their symbols and highlights, the hints above the field and the voice mode's
// cloud disclaimer. Read from the panel's dictation, voice, settings and sending state; `changed`
// follows every one of them. The presses stay with the panel. GUI thread only.
class CopilotInputRowState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Copilot panel makes its input row's state")
    Q_PROPERTY(bool dictationShown READ dictationShown NOTIFY changed)
    Q_PROPERTY(bool dictationButtonEnabled READ dictationButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString micSymbol READ micSymbol NOTIFY changed)
    Q_PROPERTY(bool micPulses READ micPulses NOTIFY changed)
    Q_PROPERTY(bool micHighlighted READ micHighlighted NOTIFY changed)
    Q_PROPERTY(QString dictationHint READ dictationHint NOTIFY changed)
    Q_PROPERTY(bool voiceShown READ voiceShown NOTIFY changed)
    Q_PROPERTY(bool voiceButtonEnabled READ voiceButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString voiceSymbol READ voiceSymbol NOTIFY changed)
    Q_PROPERTY(bool voicePulses READ voicePulses NOTIFY changed)
    Q_PROPERTY(bool voiceHighlighted READ voiceHighlighted NOTIFY changed)
    Q_PROPERTY(QString voiceHint READ voiceHint NOTIFY changed)
    Q_PROPERTY(bool voiceDisclaimerShown READ voiceDisclaimerShown NOTIFY changed)
    Q_PROPERTY(QStringList voiceDisclaimerTexts READ voiceDisclaimerTexts CONSTANT)

public:
    explicit CopilotInputRowState(const CopilotPanelViewModel &panel, QObject *parent = nullptr);

    [[nodiscard]] bool dictationShown() const;
    [[nodiscard]] bool dictationButtonEnabled() const;
    [[nodiscard]] QString micSymbol() const;
    [[nodiscard]] bool micPulses() const;
    [[nodiscard]] bool micHighlighted() const;
    [[nodiscard]] QString dictationHint() const;
    [[nodiscard]] bool voiceShown() const;
    [[nodiscard]] bool voiceButtonEnabled() const;
    [[nodiscard]] QString voiceSymbol() const;
    [[nodiscard]] bool voicePulses() const;
    [[nodiscard]] bool voiceHighlighted() const;
    [[nodiscard]] QString voiceHint() const;
    [[nodiscard]] bool voiceDisclaimerShown() const;
    // Title, body, accept and decline of the voice mode's cloud disclaimer.
    [[nodiscard]] QStringList voiceDisclaimerTexts() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool dictationSwitchOn() const;
    [[nodiscard]] bool voiceSwitchOn() const;

    const CopilotPanelViewModel &m_panel;
};

} // namespace lumvarde::copilot
