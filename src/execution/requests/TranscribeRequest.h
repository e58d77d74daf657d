#pragma once

#include "execution/EngineRequest.h"

#include <optional>

namespace lumvarde::execution::requests {

// The recording `source` into the transcript `output`, with the engine's default model and
// language unless named.
struct TranscribeRequest
{
    QString source;
    QString output;
    std::optional<QString> model;
    std::optional<QString> language;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{source, u"-o"_s, output};
        if (model)
            arguments << u"--model"_s << *model;
        if (language)
            arguments << u"--language"_s << *language;
        return {EngineStep::transcribe, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
