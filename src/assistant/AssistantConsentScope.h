#pragma once

#include <QList>
#include <QString>

namespace lumvarde {

// What a destination would receive: the assistant features that send data, and the one line of
// consent wording for each.
namespace AssistantConsentScope {

enum class Feature { visionCheck, copilot, publishCopy, aiThumbnail, englishSubtitles };

// The features that would send to `provider`, in wording order. `thumbnailProvider` is the
// provider of the current image-generation destination ("openrouter" or "imagegen").
[[nodiscard]] QList<Feature> features(const QString &provider, const QString &thumbnailProvider);

// The feature's line in a consent message (translated).
[[nodiscard]] QString line(Feature feature);

} // namespace AssistantConsentScope
} // namespace lumvarde
