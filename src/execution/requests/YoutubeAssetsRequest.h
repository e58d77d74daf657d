#pragma once

#include "execution/EngineRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::execution::requests {

// The YouTube texts (youtube.md) of a cut from its transcript, or, with `persistRotationFrom`,
// the write-back of the thumbnail rotation recorded in that thumbnail.json into the series
// manifest.
struct YoutubeAssetsRequest
{
    QString edl;
    QString transcript;
    std::optional<QString> source;
    std::optional<QString> series;
    std::optional<int> episode;
    std::optional<QString> persistRotationFrom;
    // The copy an assistant wrote, copy.json.
    std::optional<QString> copyJson;
    // The engine asks no model for copy itself.
    bool noModelCalls = false;
    QString outputLanguage;

    [[nodiscard]] EngineRequest request() const
    {
        QStringList arguments{QStringLiteral("--edl"), edl, QStringLiteral("--transcript"), transcript};
        if (source)
            arguments << QStringLiteral("--source") << *source;
        if (series)
            arguments << QStringLiteral("--series") << *series;
        if (episode)
            arguments << QStringLiteral("--episode") << QString::number(*episode);
        if (persistRotationFrom)
            arguments << QStringLiteral("--persist-rotation-from") << *persistRotationFrom;
        if (copyJson)
            arguments << QStringLiteral("--copy-json") << *copyJson;
        if (noModelCalls)
            arguments << QStringLiteral("--no-model-calls");
        if (!outputLanguage.isEmpty())
            arguments << QStringLiteral("--output-language") << outputLanguage;
        return {EngineStep::youtubeAssets, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
