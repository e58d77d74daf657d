/*
 * Checks the arithmetic of the search on hand-made numbers, with no store, media or model
 * involved. bestShotsInIndex() scores the rows of an index against a query vector and keeps one
 * hit per shot, and trimmed() cuts such hits down by floor, relative cut-off and limit. The cases
 * test each step alone, so a wrong number points to one of them.
 */
#include "TestMain.h"

#include "search/VisualSearch.h"

#include <QTest>

#include <cmath>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace Qt::StringLiterals;
using VisualSearch::Hit;

namespace {

// Places hit i at second i, in a shot from i to i + 1, so the hits differ in time and only the
// score is left to matter.
std::vector<Hit> hitsScored(const QList<float> &scores)
{
    std::vector<Hit> hits;
    for (qsizetype i = 0; i < scores.size(); ++i)
        hits.push_back(Hit{u"a"_s, double(i), double(i), double(i + 1), scores[i]});
    return hits;
}

QList<float> scoresOf(const std::vector<Hit> &hits)
{
    QList<float> scores;
    for (const Hit &hit : hits)
        scores << hit.score;
    return scores;
}

// An index of one-dimensional "vectors": with the query {1} each row scores its own value.
EmbeddingStore::AssetIndex indexOf(const std::vector<EmbeddingStore::Row> &rows,
                                   const std::vector<float> &values)
{
    // The header says dim 1, so values has to hold exactly one number per row, in the same order.
    return EmbeddingStore::AssetIndex{{u"tiny"_s, 1, 1, 1, qint64(rows.size())}, rows, values};
}

} // namespace

class VisualSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trimmed_data()
    {
        QTest::addColumn<QList<float>>("scores");
        QTest::addColumn<int>("limit");
        QTest::addColumn<std::optional<float>>("minScore");
        QTest::addColumn<QList<float>>("expected");
        const std::optional<float> floor = 0.05f;
        // The cut-off is 0.85 of the best score: 0.85 * 0.40 = 0.34, so 0.35 stays and 0.33 goes.
        // 0.02 is already under the floor.
        QTest::newRow("floor and relative cut-off")
            << QList<float>{0.40f, 0.33f, 0.35f, 0.02f} << 20 << floor << QList<float>{0.40f, 0.35f};
        // The same scores as above: here 0.35 passes the cut-off and is dropped by the limit
        // alone.
        QTest::newRow("limit 1") << QList<float>{0.40f, 0.33f, 0.35f, 0.02f} << 1 << floor
                                 << QList<float>{0.40f};
        // The cut-off moves with the best score: 0.85 * 0.30 = 0.255, which keeps 0.27 and drops
        // 0.25.
        QTest::newRow("limit before cut-off")
            << QList<float>{0.30f, 0.27f, 0.25f, 0.04f} << 20 << floor << QList<float>{0.30f, 0.27f};
        QTest::newRow("all below the floor") << QList<float>{0.04f, 0.01f} << 20 << floor << QList<float>{};
        // Even without a floor, a best score of 0 gives no hits. A share of 0 or less would be no
        // useful cut-off.
        QTest::newRow("best not above 0")
            << QList<float>{0.0f, -0.2f} << 20 << std::optional<float>() << QList<float>{};
        QTest::newRow("equal to the floor stays")
            << QList<float>{0.05f} << 20 << floor << QList<float>{0.05f};
        QTest::newRow("NaN never appears")
            << QList<float>{NAN, 0.40f, NAN, 0.35f} << 20 << floor << QList<float>{0.40f, 0.35f};
        QTest::newRow("NaN without a floor")
            << QList<float>{0.40f, NAN} << 20 << std::optional<float>() << QList<float>{0.40f};
        // Infinity has to go before the best score is chosen. As the best it would make the
        // cut-off infinite, and 0.40 would be lost.
        QTest::newRow("infinity is no score")
            << QList<float>{float(INFINITY), 0.40f} << 20 << floor << QList<float>{0.40f};
    }

    void trimmed()
    {
        QFETCH(QList<float>, scores);
        QFETCH(int, limit);
        QFETCH(std::optional<float>, minScore);
        QFETCH(QList<float>, expected);
        QCOMPARE(scoresOf(VisualSearch::trimmed(hitsScored(scores), limit, 0.85f, minScore)), expected);
    }

    void equalScoresKeepTheirOrder()
    {
        // Both pass the cut-off of 0.425, and a tie must leave them in the order they came in.
        const std::vector<Hit> hits{{u"first"_s, 1, 0, 2, 0.5f}, {u"second"_s, 3, 2, 4, 0.5f}};
        const std::vector<Hit> result = VisualSearch::trimmed(hits, 20, 0.85f, 0.05f);
        QCOMPARE(result.size(), size_t(2));
        QCOMPARE(result[0].assetID, u"first"_s);
    }

    void bestFrameOfEachShot()
    {
        // Three rows share the shot from 0 to 9, and two of them tie at 0.31. The earlier one, at
        // second 3, is the hit.
        const auto index = indexOf({{1, 0, 9}, {3, 0, 9}, {5, 0, 9}, {9, 9, 12}}, {0.2f, 0.31f, 0.31f, 0.1f});
        std::vector<Hit> hits = VisualSearch::bestShotsInIndex(u"src"_s, index, {1.0f});
        // Sorted here so that the test does not depend on the order in which the shots come back.
        std::sort(hits.begin(), hits.end(),
                  [](const Hit &a, const Hit &b) { return a.shotStart < b.shotStart; });
        QCOMPARE(hits.size(), size_t(2));
        QCOMPARE(hits[0], (Hit{u"src"_s, 3, 0, 9, 0.31f}));
        QCOMPARE(hits[1], (Hit{u"src"_s, 9, 9, 12, 0.1f}));
    }

    void scoresAreDotProducts()
    {
        // The vectors lie one after another, three numbers per row. Row one gives 0.5 + 2 - 3 =
        // -0.5 and row two -0.5 + 0 - 4 = -4.5. Negative scores are kept at this stage, since
        // dropping them is left to trimmed().
        EmbeddingStore::AssetIndex index{
            {u"tiny"_s, 1, 1, 3, 2}, {{1, 0, 5}, {6, 5, 9}}, {1, 2, 3, -1, 0, 4}};
        std::vector<Hit> hits = VisualSearch::bestShotsInIndex(u"src"_s, index, {0.5f, 1.0f, -1.0f});
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.time < b.time; });
        QCOMPARE(scoresOf(hits), (QList<float>{-0.5f, -4.5f}));
    }

    void notFiniteRowsNeverWin()
    {
        // NaN comes first on purpose. Taken as the best so far, it would never be replaced,
        // because 0.2 > NaN is false.
        const auto index = indexOf({{1, 0, 9}, {3, 0, 9}}, {NAN, 0.2f});
        const std::vector<Hit> hits = VisualSearch::bestShotsInIndex(u"src"_s, index, {1.0f});
        QCOMPARE(hits.size(), size_t(1));
        QCOMPARE(hits[0].time, 3.0);
    }

    void mismatchedOrEmptyIndexGivesNothing()
    {
        EmbeddingStore::AssetIndex wide{
            {u"tiny"_s, 1, 1, 512, 1}, {{0, 0, 1}}, std::vector<float>(512, 0.1f)};
        // A query of 768 numbers does not fit rows of 512. The answer is an empty list, not a
        // score over part of the vector.
        QVERIFY(VisualSearch::bestShotsInIndex(u"a"_s, wide, std::vector<float>(768, 0.1f)).empty());
        QVERIFY(VisualSearch::bestShotsInIndex(u"a"_s, indexOf({}, {}), {1.0f}).empty());
    }
};

LUMVARDE_TEST(VisualSearchTest)
#include "VisualSearchTest.moc"
