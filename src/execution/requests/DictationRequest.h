#pragma once

#include "execution/EngineRequest.h"

#include <optional>

namespace lumvarde::execution::requests {

// The recording `wav` (16 kHz mono 16-bit) into text.
struct DictationRequest
{
    QString wav;
    std::optional<QString> model;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{wav};
        if (model)
            arguments << u"--model"_s << *model;
        return {EngineStep::dictation, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
