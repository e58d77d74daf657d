/*
 * Ranks video frames against a query in two steps. The first multiplies one source's matrix of
 * frame vectors by the query and reduces the scores to one hit per shot; the second sorts a list
 * of hits and cuts it down. Neither keeps anything between calls.
 */
#include "search/VisualSearch.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lumvarde::search::VisualSearch {

std::vector<Hit> bestShotsInIndex(const QString &assetID, const EmbeddingStore::AssetIndex &index,
                                  const std::vector<float> &query)
{
    const EmbeddingStore::Header &header = index.header;
    // The matrix product reads count × dim floats without checking, so the sizes must agree first:
    // 3 rows for a query of 4 numbers need exactly 12 floats.
    if (header.dim != qint64(query.size()) || header.count < 1 || header.dim < 1 ||
        qint64(index.vectors.size()) != header.count * header.dim ||
        qint64(index.rows.size()) != header.count)
        return {};

    std::vector<float> scores(size_t(header.count));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, int(header.count), int(header.dim), 1.0f, index.vectors.data(),
                int(header.dim), query.data(), 1, 0.0f, scores.data(), 1);

    // Shots in order of first appearance, so the result is the same on every run.
    std::vector<Hit> best;
    std::unordered_map<double, size_t> shotOf;
    for (size_t i = 0; i < index.rows.size(); ++i) {
        const float score = scores[i];
        if (!std::isfinite(score))
            continue;
        const EmbeddingStore::Row &row = index.rows[i];
        // best.size() is the place the new hit is about to take, so a new shot must be appended
        // before the next lookup.
        const auto [it, isNew] = shotOf.try_emplace(row.shotStart, best.size());
        if (isNew) {
            best.push_back(Hit{assetID, row.time, row.shotStart, row.shotEnd, score});
        } else if (score > best[it->second].score) {
            // Replaced in place, so the shot keeps its position. Scores of 0.4, 0.7 and 0.7 keep
            // the second frame, as a tie does not replace.
            best[it->second] = Hit{assetID, row.time, row.shotStart, row.shotEnd, score};
        }
    }
    return best;
}

std::vector<Hit> trimmed(std::vector<Hit> hits, int limit, float relativeCutoff,
                         std::optional<float> minScore)
{
    // A NaN would break the ordering the sort relies on, and an infinity would push every real
    // hit under the relative cut-off: neither is a similarity.
    std::erase_if(hits, [](const Hit &hit) { return !std::isfinite(hit.score); });
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.score > b.score; });
    if (minScore)
        std::erase_if(hits, [floor = *minScore](const Hit &hit) { return hit.score < floor; });
    // The relative cut needs a positive best score: with −0.2 and a cut-off of 0.5 the threshold
    // would be −0.1, and the best hit itself would fall.
    if (hits.empty() || !(hits.front().score > 0.0f))
        return {};
    if (qsizetype(hits.size()) > qMax(limit, 0))
        hits.resize(size_t(qMax(limit, 0)));
    // The list can be empty again after a limit of 0 or less. Otherwise a best score of 0.8 and a
    // cut-off of 0.5 drop hits under 0.4.
    const float threshold = relativeCutoff * (hits.empty() ? 0.0f : hits.front().score);
    std::erase_if(hits, [threshold](const Hit &hit) { return hit.score < threshold; });
    return hits;
}

} // namespace lumvarde::search::VisualSearch
