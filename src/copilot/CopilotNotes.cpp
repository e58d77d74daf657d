/*
 * Supplies the fixed sentences the Copilot puts into its own chat. The functions hold no state and
 * translate when called, so a returned note keeps its language if the application switches later.
 * The second tr argument is part of the translation key: changing it, like changing the sentence,
 * loses the existing translation.
 */
#include "copilot/CopilotNotes.h"

namespace lumvarde::copilot {

QString CopilotNotes::assistantChanged()
{
    return tr("The assistant changed while it was being checked. Nothing was sent. Close and reopen the "
              "Copilot to start with the current assistant.",
              "Copilot chat note");
}

QString CopilotNotes::panelClosed()
{
    return tr("Stopped: the panel was closed before the answer came.", "Copilot chat note");
}

QString CopilotNotes::invalidAddress()
{
    return tr("The assistant's address cannot be used: check it in Settings › Assistant. Nothing was sent.",
              "Copilot chat note");
}

QString CopilotNotes::retirement()
{
    return tr(
        "The earlier chat was not sent again: the cut's redactions changed or could not be checked, and it "
        "may quote words you redacted. The assistant starts from the current cut.",
        "Copilot chat note");
}

QString CopilotNotes::publishNotStarted()
{
    return tr("Publish phase not started: the Copilot sends nothing until the question above is settled.",
              "Copilot chat note");
}

QString CopilotNotes::publishUnavailable()
{
    return tr("Publish phase unavailable: no publish context linked.", "Copilot chat note");
}

// The trailing space separates this from the confirmation put after it, so a translation has to
// keep it too.
QString CopilotNotes::autoAppliedPrefix()
{
    return tr("Applied automatically (can be undone): ", "Copilot auto-apply chat note");
}

} // namespace lumvarde::copilot
