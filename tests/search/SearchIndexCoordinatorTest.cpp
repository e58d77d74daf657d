/*
 * Runs the index coordinator on real clips with the tiny model, from sweep to search. A provider
 * callback tells a coordinator which sources exist; once the loader has the model ready, sources
 * are queued and embedded, and searches read the result. The loader is shared by the whole class
 * and its state carries over, so the test for the unready model has to stay above the one that
 * calls prepare(): Qt Test runs the slots in the order they are declared. The embedding store is
 * emptied before each test, so no clip counts as indexed already.
 */
#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "search/EmbeddingStore.h"
#include "search/SearchIndexCoordinator.h"
#include "search/VisualModelLoader.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;

namespace {

// The path doubles as the id, which is why the searches below can filter by path. The duration is
// not read from the file and must match the clip.
SearchableSource videoSource(const QString &path, double duration)
{
    SearchableSource source;
    source.id = path;
    source.path = path;
    source.kind = SearchAssetKind::video;
    source.duration = duration;
    return source;
}

} // namespace

class SearchIndexCoordinatorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_models;
    std::unique_ptr<ModelDownloader> m_downloader;
    // Holds a plain pointer to the downloader, so it is declared after it and destroyed first.
    std::unique_ptr<VisualModelLoader> m_loader;

private Q_SLOTS:
    void initTestCase()
    {
        m_models = std::make_unique<test::TempDir>();
        // The files must be in place before the loader is asked to prepare the model.
        installTiny(m_models->path());
        m_downloader = std::make_unique<ModelDownloader>(m_models->path());
        // The manifest has no digests and the address is empty, so the loader depends on the
        // install made above.
        m_loader = std::make_unique<VisualModelLoader>(m_downloader.get(), tinyManifest(), QUrl(), true);
    }
    void init() { QDir(EmbeddingStore::baseDirectory()).removeRecursively(); }

    // Progress is the completed count plus the fraction of the current source, over the total: (2
    // + 0.5) / 4 = 0.625. The fraction is held between 0 and 1, so -1.0 gives 2 / 4 and 1.7 gives
    // (1 + 1) / 4. A total of 0 gives 0 instead of a division by zero.
    void progress_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("completed");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("expected");
        QTest::newRow("halfway through the third") << 4 << 2 << 0.5 << 0.625;
        QTest::newRow("negative fraction") << 4 << 2 << -1.0 << 0.5;
        QTest::newRow("fraction above one") << 4 << 1 << 1.7 << 0.5;
        QTest::newRow("no batch") << 0 << 0 << 0.5 << 0.0;
    }
    void progress()
    {
        QFETCH(int, total);
        QFETCH(int, completed);
        QFETCH(double, fraction);
        QFETCH(double, expected);
        QCOMPARE(SearchIndexCoordinator::progressOf(total, completed, fraction), expected);
    }

    void beforeTheModelIsReadyNothingIsQueuedOrFound()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        SearchIndexCoordinator coordinator(m_loader.get());
        // The lambda refers to `clip`, which is declared before the coordinator and so outlives
        // it.
        coordinator.setAssetsProvider([&] { return QList<SearchableSource>{videoSource(clip, 20)}; });
        coordinator.sweep();
        QCOMPARE(coordinator.batchTotal(), 0);
        // A search without a model ends with an empty result, not with an error or an endless
        // wait.
        QVERIFY(test::await(coordinator.search(u"blue"_s, 10)).empty());
    }

    void readyModelSweepsEveryCoordinatorAndSkipsGoneSources()
    {
        test::TempDir dir;
        const QString a = makeColourClip(dir.path(), u"a.mp4"_s, {u"red"_s}, 2);
        const QString b = makeRedBlueClip(dir.path());
        // The first coordinator reads this list through its provider, so a change to it is a
        // change to the project. Clip b is in both projects.
        QList<SearchableSource> provided{videoSource(a, 2), videoSource(b, 20)};
        SearchIndexCoordinator first(m_loader.get());
        SearchIndexCoordinator second(m_loader.get());
        first.setAssetsProvider([&] { return provided; });
        second.setAssetsProvider([&] { return QList<SearchableSource>{videoSource(b, 20)}; });
        // a leaves the project while queued.
        connect(&first, &SearchIndexCoordinator::queued, this, [&] {
            // Both sources must be counted before a is removed, or the test would not cover a
            // source that goes while it is queued. A failed check leaves the lambda early, and a
            // then stays in the list.
            QCOMPARE(first.batchTotal(), 2);
            provided.removeFirst();
        });
        // The spies must exist before prepare(), or they could miss the signal.
        QSignalSpy firstQueued(&first, &SearchIndexCoordinator::queued);
        QSignalSpy secondQueued(&second, &SearchIndexCoordinator::queued);
        // The completed count is back at 0 once the batch ends, so the values in between have to
        // be recorded as they are reported.
        QList<int> completedSeen;
        connect(&first, &SearchIndexCoordinator::progressChanged, this,
                [&] { completedSeen << first.batchCompleted(); });

        // Both open coordinators sweep when the model becomes ready.
        QCOMPARE(m_loader->state(), VisualModelLoader::State::unknown);
        m_loader->prepare();
        QTRY_COMPARE_WITH_TIMEOUT(firstQueued.size(), 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(secondQueued.size(), 1, 60000);
        // Both totals return to 0 when the work is done. The wait is long because it covers
        // decoding and embedding real video.
        QTRY_VERIFY_WITH_TIMEOUT(!first.isIndexing() && !second.isIndexing() && second.batchTotal() == 0 &&
                                     first.batchTotal() == 0,
                                 120000);
        QVERIFY(completedSeen.contains(1));
        QCOMPARE(first.batchCompleted(), 0);
        QCOMPARE(first.indexingProgress(), 0.0);
        // The file of a is still on disk, so the absent header shows that its source was skipped,
        // not that it could not be read.
        QVERIFY(!EmbeddingStore::header(EmbeddingStore::key(a).value()));

        // The spaces around the word must not affect the search.
        const auto hits = test::await(first.search(u"  blue "_s, 10));
        QCOMPARE(hits.size(), std::size_t(1));
        // The hit lies in the blue half, which runs from 10 to 20 s.
        QCOMPARE(hits[0].shotStart, 11.0);
        QVERIFY(test::await(first.search(u"   "_s, 10)).empty());
        // An empty set allows no source at all, unlike the call without a set, which does not
        // filter.
        QVERIFY(test::await(first.search(u"blue"_s, 10, QSet<QString>{})).empty());
        QCOMPARE(test::await(first.search(u"blue"_s, 10, QSet<QString>{b})).size(), std::size_t(1));
    }
};

LUMVARDE_TEST(SearchIndexCoordinatorTest)
#include "SearchIndexCoordinatorTest.moc"
