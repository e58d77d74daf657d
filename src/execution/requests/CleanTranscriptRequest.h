/*
 * Builds the engine call for cleaning a transcript: the input path goes first, without a flag, and
 * the result path follows "-o".
 */
#pragma once

#include "execution/EngineRequest.h"

namespace lumvarde::execution::requests {

// The transcript `transcript` cleaned into `output`.
struct CleanTranscriptRequest
{
    QString transcript;
    QString output;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        return {EngineStep::cleanTranscript, {transcript, u"-o"_s, output}, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
