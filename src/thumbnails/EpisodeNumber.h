#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::thumbnails {

// The episode number of a project in the channel's numbered series: a whole number of at least 1;
// none means a standalone video. It comes from episode.json (the number the user entered), else
// from the number recorded with the thumbnail, else from the edit folder's name ("ep12",
// "Folge7", "clip3_2024").
//
// episode.json in the edit folder is {"episode_nr": N}; only store() writes it, replacing the whole
// file, and clearing the number deletes it.
//
// Stateless; the operations read the folder afresh on every call, report nothing and log nothing.
// The series manifest lives with publishing: callers that hold no manifest ask it there
// (SeriesManifest::episodeNumber) and pass its prefixes in.
namespace EpisodeNumber {

// First of: "episode_nr" of episode.json, of thumbnail.json, the folder's name parsed with the
// known prefixes and `manifestPrefixes`.
[[nodiscard]] std::optional<int> resolve(const QString &editDir, const QStringList &manifestPrefixes);

// None deletes episode.json (a missing file is fine) and is always true. A number of at least 1 is
// written atomically; false when that fails. Zero and negative numbers change nothing: false.
[[nodiscard]] bool store(std::optional<int> number, const QString &editDir);

// One more than the highest whole "nr" of the series file's "episodes" (0 and negatives count); none
// when the file has no such array of objects or no entry with a whole "nr".
[[nodiscard]] std::optional<int> suggestion(const QString &seriesJSON);

// The number a folder or file name announces: an optional run of letters that must be one of the
// known prefixes ("clip", "ep", "folge") or `additionalPrefixes` (letters only, any case), then one to
// three digits, then at most one further group of digits behind "-", "_", " " or ".". The name is
// taken as it is; no extension is removed.
[[nodiscard]] std::optional<int> fromStem(const QString &stem, const QStringList &additionalPrefixes = {});

// The badge: every "{nr}" in `badgeTemplate` replaced by the number; empty without a number.
[[nodiscard]] QString badgeText(const QString &badgeTemplate, std::optional<int> number);

// The whole number of at least 1 under `key` of the JSON object in `file`, or none.
[[nodiscard]] std::optional<int> numberForKey(const char *key, const QString &file);

} // namespace EpisodeNumber

} // namespace lumvarde::thumbnails
