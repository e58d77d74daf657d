#pragma once

#include "execution/EngineRequest.h"

#include <QString>

namespace lumvarde::execution::requests {

// Asks YouTube which channel the token at `tokenPath` belongs to; the engine prints its name.
struct YoutubeCheckRequest
{
    QString tokenPath;

    [[nodiscard]] EngineRequest request() const
    {
        return {EngineStep::youtubeUpload,
                {QStringLiteral("--check")},
                {},
                {{QStringLiteral("YOUTUBE_TOKEN_PATH"), tokenPath}},
                QStringLiteral("youtube_check")};
    }
};

} // namespace lumvarde::execution::requests
