#pragma once

#include "execution/EngineRequest.h"
#include "execution/requests/YoutubeUploadRequest.h"

#include <QDateTime>
#include <QString>

namespace lumvarde::execution::requests {

// Moves the publish time of an uploaded video.
struct YoutubeSetPublishAtRequest
{
    QString videoId;
    QDateTime publishAt;
    QString tokenPath;

    [[nodiscard]] EngineRequest request() const
    {
        // One "--video-id=<id>" argument, so an id that begins with "-" cannot pass for an option.
        return {EngineStep::youtubeUpload,
                {QStringLiteral("--set-publish-at"), QStringLiteral("--video-id=") + videoId,
                 QStringLiteral("--publish-at"), YoutubeUploadRequest::publishAtText(publishAt)},
                {},
                {{QStringLiteral("YOUTUBE_TOKEN_PATH"), tokenPath}},
                QStringLiteral("youtube_set_publish_at")};
    }
};

} // namespace lumvarde::execution::requests
