#pragma once

#include "support/Cancellation.h"

#include <QString>

#include <QCoroTask>

namespace lumvarde::readiness {

// Runs the browser sign-in of a command-line assistant ("claude", "codex") through the tool's own
// sign-in command. The readiness model only awaits it and then checks the assistant again; what
// the tool reported is read back from that check. A cancellation must end the tool's process group.
class AssistantSignIn
{
public:
    virtual ~AssistantSignIn() = default;

    // Returns when the tool has exited or been stopped; never throws.
    [[nodiscard]] virtual QCoro::Task<> runLogin(QString cli, support::CancellationToken cancel) = 0;
};

} // namespace lumvarde::readiness
