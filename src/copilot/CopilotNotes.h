#pragma once

#include <QCoreApplication>
#include <QString>

namespace lumvarde::copilot {

// The notes the Copilot adds to its own chat, as the user reads them: why nothing was sent, why
// an answer did not come, why the publish phase did not start, what was applied by itself. Pure;
// any thread.
class CopilotNotes
{
    Q_DECLARE_TR_FUNCTIONS(lumvarde::copilot::CopilotModel)

public:
    [[nodiscard]] static QString assistantChanged();
    [[nodiscard]] static QString panelClosed();
    [[nodiscard]] static QString invalidAddress();
    // The chat so far was retired: it may quote words redacted since.
    [[nodiscard]] static QString retirement();
    [[nodiscard]] static QString publishNotStarted();
    [[nodiscard]] static QString publishUnavailable();
    // Put before the confirmation of a proposal applied without asking.
    [[nodiscard]] static QString autoAppliedPrefix();
};

} // namespace lumvarde::copilot
