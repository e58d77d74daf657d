#pragma once

#include "support/TextTable.h"

#include <QString>

#include <optional>

namespace lumvarde::thumbnails {

// How a thumbnail was made, stored as "quality_tier" in thumbnail.json: the series standard (an
// AI picture made with the reference portrait), the safe tier (the real portrait on a frame of the
// video), or an emergency fallback below the series standard. `unknown` when nothing usable says.
enum class ThumbnailQuality { unknown, series, safe, emergency };

LUMVARDE_TEXT_TABLE(ThumbnailQuality, {ThumbnailQuality::unknown, ""}, {ThumbnailQuality::series, "series"},
                    {ThumbnailQuality::safe, "safe"}, {ThumbnailQuality::emergency, "emergency"})

// The badge text of a tier, translated; empty for `unknown`.
[[nodiscard]] QString label(ThumbnailQuality quality);

// The tier a recorded text names, matched exactly; `unknown` for any other text.
[[nodiscard]] ThumbnailQuality thumbnailQualityFromRecord(const QString &raw);

} // namespace lumvarde::thumbnails
