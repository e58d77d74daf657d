#pragma once

#include <QList>
#include <QString>

namespace lumvarde::assistant {

// What a destination would receive: the assistant features that send data, and the one line of
// consent wording for each.
namespace AssistantConsentScope {

enum class Feature { visionCheck, copilot, publishCopy, aiThumbnail, englishSubtitles };

// The features that would send to `provider`, in wording order. `thumbnailProvider` is the
// provider of the current image-generation destination ("openrouter" or "imagegen").
[[nodiscard]] QList<Feature> features(const QString &provider, const QString &thumbnailProvider);

// The feature's line in a consent message (translated).
[[nodiscard]] QString line(Feature feature);

// The consent message for a provider: a lead line naming `origin` (the destination's label), one
// line per feature and a closing line on frames or the portrait, joined by line feeds. Empty for
// "openrouter" when nothing would go there.
[[nodiscard]] QString text(const QString &provider, const QString &thumbnailProvider, const QString &origin);

// The note that a test question follows the consent right away.
[[nodiscard]] QString testQuestionNote(const QString &destination);

// What the user reads instead of a consent question when the endpoint address cannot be used.
[[nodiscard]] QString unusableEndpointTitle();
[[nodiscard]] QString unusableEndpointText();

} // namespace AssistantConsentScope
} // namespace lumvarde::assistant
