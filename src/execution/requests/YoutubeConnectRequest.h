#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// Connects a YouTube channel: the user signs in in the browser, and the engine writes the
// channel's token to `tokenPath`. `clientSecret` is the OAuth client of the user's own, if any.
struct YoutubeConnectRequest
{
    std::optional<QString> clientSecret;
    QString tokenPath;

    [[nodiscard]] EngineRequest request() const
    {
        EngineRequest request{EngineStep::youtubeUpload,
                              {QStringLiteral("--authenticate")},
                              {},
                              {{QStringLiteral("YOUTUBE_TOKEN_PATH"), tokenPath}},
                              QStringLiteral("youtube_connect")};
        if (clientSecret)
            request.environment.insert(QStringLiteral("YOUTUBE_CLIENT_SECRET"), *clientSecret);
        return request;
    }
};

} // namespace lumvarde::execution::requests
