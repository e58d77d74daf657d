#pragma once

#include "execution/EngineRequest.h"

#include <optional>

namespace lumvarde::execution::requests {

// Prints the prompt from which an assistant writes the copy of the cut `edl` with its transcript
// `transcript`; an empty output language is none.
struct CopyPromptRequest
{
    QString transcript;
    QString edl;
    std::optional<QString> series;
    std::optional<qint64> episode;
    std::optional<QString> outputLanguage;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{u"--transcript"_s, transcript, u"--edl"_s, edl};
        if (series)
            arguments << u"--series"_s << *series;
        arguments << u"--dump-prompt"_s;
        if (episode)
            arguments << u"--episode"_s << QString::number(*episode);
        if (outputLanguage && !outputLanguage->isEmpty())
            arguments << u"--output-language"_s << *outputLanguage;
        return {EngineStep::copyGen, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
