#pragma once

#include "search/EmbeddingStore.h"

#include <QString>

#include <optional>
#include <vector>

// Turns the similarity between a query vector and the frames of the indexed sources into the few
// moments the user sees: the best frame of each shot, merged over all sources, ordered by score
// and cut by an absolute floor, a length limit and a cut-off relative to the best hit. Pure
// functions: call them on any thread (a search runs them on a worker).
namespace lumvarde::search::VisualSearch {

struct Hit
{
    QString assetID;
    // The best frame of the shot, and the shot's bounds, in seconds.
    double time = 0;
    double shotStart = 0;
    double shotEnd = 0;
    // The dot product of that frame's vector with the query.
    float score = 0;

    friend bool operator==(const Hit &, const Hit &) = default;
};

// At most one hit per shot (shots told apart by their exact start), in no particular order. None
// when the index's dimension differs from the query's or it has no rows. All rows are scored with
// one matrix-vector product; a row whose score is not a finite number never becomes a hit.
[[nodiscard]] std::vector<Hit> bestShotsInIndex(const QString &assetID,
                                                const EmbeddingStore::AssetIndex &index,
                                                const std::vector<float> &query);

// The final list, best first (equal scores keep their input order): hits whose score is not finite
// or below `minScore` dropped, nothing when the best is not above 0, then the first `limit`, then
// only those at least `relativeCutoff` × the best score.
[[nodiscard]] std::vector<Hit> trimmed(std::vector<Hit> hits, int limit, float relativeCutoff,
                                       std::optional<float> minScore);

} // namespace lumvarde::search::VisualSearch
