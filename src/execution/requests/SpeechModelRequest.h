#pragma once

#include "execution/EngineRequest.h"

namespace lumvarde::execution::requests {

// Asks after the local speech model: whether it is present, or that it be made present and
// load.
struct SpeechModelRequest
{
    enum class Action { status, ensure };
    Action action = Action::status;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        return {EngineStep::speechModel, {action == Action::ensure ? u"--ensure"_s : u"--status"_s}, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
