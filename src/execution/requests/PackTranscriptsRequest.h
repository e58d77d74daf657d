#pragma once

#include "execution/EngineRequest.h"

#include <optional>

namespace lumvarde::execution::requests {

// The edit folder's transcripts packed into one, at the engine's default silence threshold
// (seconds) and output unless given.
struct PackTranscriptsRequest
{
    QString editDir;
    std::optional<double> silenceThreshold;
    std::optional<QString> output;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{u"--edit-dir"_s, editDir};
        if (silenceThreshold)
            arguments << u"--silence-threshold"_s << numberArgument(*silenceThreshold);
        if (output)
            arguments << u"-o"_s << *output;
        return {EngineStep::packTranscripts, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
