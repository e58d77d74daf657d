#pragma once

#include "support/Property.h"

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
    LUMVARDE_COMPUTED(bool, dictationShown)
    LUMVARDE_COMPUTED(bool, dictationButtonEnabled)
    LUMVARDE_COMPUTED(QString, micSymbol)
    LUMVARDE_COMPUTED(bool, micPulses)
    LUMVARDE_COMPUTED(bool, micHighlighted)
    LUMVARDE_COMPUTED(QString, dictationHint)
    LUMVARDE_COMPUTED(bool, voiceShown)
    LUMVARDE_COMPUTED(bool, voiceButtonEnabled)
    LUMVARDE_COMPUTED(QString, voiceSymbol)
    LUMVARDE_COMPUTED(bool, voicePulses)
    LUMVARDE_COMPUTED(bool, voiceHighlighted)
    LUMVARDE_COMPUTED(QString, voiceHint)
    LUMVARDE_COMPUTED(bool, voiceDisclaimerShown)
    // Title, body, accept and decline of the voice mode's cloud disclaimer.
    LUMVARDE_CONSTANT(QStringList, voiceDisclaimerTexts)

public:
    explicit CopilotInputRowState(const CopilotPanelViewModel &panel, QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool dictationSwitchOn() const;
    [[nodiscard]] bool voiceSwitchOn() const;

    const CopilotPanelViewModel &m_panel;
};

} // namespace lumvarde::copilot
