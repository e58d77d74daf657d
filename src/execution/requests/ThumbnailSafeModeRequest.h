#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// The thumbnail composed on this computer from the real portrait, written into the edit folder
// `out`: on `background`, else on one the engine derives from the video.
struct ThumbnailSafeModeRequest
{
    // The tier the picture is made as: the safe fallback, or the emergency one.
    enum class Tier { safe, emergency };

    std::optional<QString> series;
    QString referencePortrait;
    std::optional<QString> background;
    QString out;
    // The person cut out of the portrait (a PNG with transparency).
    std::optional<QString> cutout;
    std::optional<int> episode;
    Tier tier = Tier::safe;
    // The digest of the cut the picture is made for.
    std::optional<QString> edlSha256;

    [[nodiscard]] EngineRequest request() const
    {
        QStringList arguments;
        if (series)
            arguments << QStringLiteral("--series") << *series;
        arguments << QStringLiteral("--safe-mode") << QStringLiteral("--reference-portrait")
                  << referencePortrait << QStringLiteral("--background")
                  << background.value_or(QStringLiteral("auto")) << QStringLiteral("--out") << out;
        if (cutout)
            arguments << QStringLiteral("--cutout") << *cutout;
        if (episode)
            arguments << QStringLiteral("--episode") << QString::number(*episode);
        arguments << QStringLiteral("--quality-tier")
                  << (tier == Tier::emergency ? QStringLiteral("emergency") : QStringLiteral("safe"));
        if (edlSha256)
            arguments << QStringLiteral("--edl-sha256") << *edlSha256;
        return {EngineStep::thumbnail, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
