#pragma once

#include "thumbnails/ThumbnailQuality.h"

#include <QString>

#include <optional>

namespace lumvarde::thumbnails {

// Keeps an emergency thumbnail from going out unseen: a publish by hand waits until the user has
// looked at the picture and confirmed it, and an automatic publish never sends one.
//
// The confirmations are held for this run of the application only, one per edit folder, keyed by
// paths::canonicalFolderPath so that "/p/./a/edit" and "/p/a/edit" are one folder. The pick view's
// confirmation adds the folder; every AI or safe-mode run removes it when it starts, so a
// confirmation covers only the picture that was on screen. GUI thread only.
namespace ThumbnailPublishGate {

// The tier thumbnail.json in `editDir` records for `thumbnail` (a path; only its file name is
// compared): `unknown` when the record is missing or malformed, names another picture in "file",
// or has no tier this build knows.
[[nodiscard]] ThumbnailQuality tierOnDisk(const QString &editDir, const std::optional<QString> &thumbnail);

// Why the publish may not go on now, or none. Only a picture whose tier in memory or on disk is
// `emergency` is held back: always under full automation, by hand until its folder is confirmed.
[[nodiscard]] std::optional<QString> refusal(const QString &editDir, const std::optional<QString> &thumbnail,
                                             ThumbnailQuality inMemoryTier, bool isFullAuto);
// The same with the tier on disk as tierOnDisk() gave it, for a caller that read it on a worker.
[[nodiscard]] std::optional<QString> refusal(const QString &editDir, const std::optional<QString> &thumbnail,
                                             ThumbnailQuality inMemoryTier, ThumbnailQuality onDiskTier,
                                             bool isFullAuto);

void confirm(const QString &editDir);
void withdrawConfirmation(const QString &editDir);
[[nodiscard]] bool isConfirmed(const QString &editDir);

} // namespace ThumbnailPublishGate

} // namespace lumvarde::thumbnails
