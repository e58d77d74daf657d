#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// Thumbnail candidates from an image service, gated against the user's portrait, written into
// the edit folder `out`.
struct ThumbnailGenerateRequest
{
    std::optional<QString> series;
    QString referencePortrait;
    QString out;
    std::optional<int> episode;
    // The image model; the engine's own choice when empty.
    QString model;
    // The image endpoint.
    QString baseUrl;
    // The digest of the cut the pictures are made for.
    std::optional<QString> edlSha256;
    // The OpenRouter key handed to the step (empty: explicitly none); unset leaves the variable out.
    std::optional<QString> openRouterKey;
    // The OpenRouter address the step uses in place of its default; none when empty.
    QString openRouterBaseUrl;

    [[nodiscard]] EngineRequest request() const
    {
        QStringList arguments;
        if (series)
            arguments << QStringLiteral("--series") << *series;
        arguments << QStringLiteral("--generate") << QStringLiteral("--face-gate")
                  << QStringLiteral("--reference-portrait") << referencePortrait << QStringLiteral("--out")
                  << out;
        if (episode)
            arguments << QStringLiteral("--episode") << QString::number(*episode);
        if (!model.isEmpty())
            arguments << QStringLiteral("--model") << model;
        arguments << QStringLiteral("--base-url") << baseUrl;
        if (edlSha256)
            arguments << QStringLiteral("--edl-sha256") << *edlSha256;
        EngineRequest request{EngineStep::thumbnail, arguments, {}, {}};
        if (openRouterKey)
            request.environment.insert(QStringLiteral("OPENROUTER_API_KEY"), *openRouterKey);
        if (!openRouterBaseUrl.isEmpty())
            request.environment.insert(QStringLiteral("OPENROUTER_BASE_URL"), openRouterBaseUrl);
        return request;
    }
};

} // namespace lumvarde::execution::requests
