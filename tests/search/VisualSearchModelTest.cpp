/*
 * Tests the object between the search view and the coordinator and loader: the text of a hit, the
 * states and messages, overlapping searches, and the list of rows. A query enters through
 * runSearch() and comes out as state(), hits() and rows(). Two cases first load the real tiny
 * model, since a search is turned down until the loader is ready. They then put their own
 * coroutine in place of the search, and a Gate holds it back so that the test decides when an
 * answer arrives.
 */
#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "search/SearchIndexCoordinator.h"
#include "search/VisualModelLoader.h"
#include "search/VisualSearchModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;
using VisualSearchModelState = VisualSearchModel::State;
using Hits = SearchIndexCoordinator::Hits;

namespace {

// A search that ends when its gate opens.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Wakes only a coroutine that is already waiting. The gate does not remember being opened, so
    // each search needs its own open(), called after runSearch() has reached the wait.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Hands the folder back so that installing can happen inside a member initialiser, before the
// downloader is built on it.
QString withTinyModel(const QString &folder)
{
    installTiny(folder);
    return folder;
}

// A search model over the tiny model, installed in a folder of its own.
struct InstalledModel
{
    // The order of these members matters: each one takes a path or pointer from those above it.
    // Destruction runs the other way, so the search model goes first and the folder last.
    test::TempDir models;
    ModelDownloader downloader{withTinyModel(models.path())};
    VisualModelLoader loader{&downloader, tinyManifest(), {}, true};
    SearchIndexCoordinator coordinator{&loader};
    VisualSearchModel model{&coordinator, &loader};
};

} // namespace

class VisualSearchModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowText_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("scoreText");
        QTest::addColumn<QString>("timeText");
        // A score above 1 is held at 100 %, and 61.4 seconds round to 61, shown as 1:01.
        QTest::newRow("above one") << 1.2 << 61.4 << u"100 %"_s << u"1:01"_s;
        // 59.5 rounds up to 60 before it is split into minutes and seconds. Splitting first would
        // give 0:60.
        QTest::newRow("half second up") << 0.874 << 59.5 << u"87 %"_s << u"1:00"_s;
    }
    void rowText()
    {
        QFETCH(double, score);
        QFETCH(double, time);
        VisualSearch::Hit hit;
        hit.assetID = u"/p/clip.mp4"_s;
        hit.score = float(score);
        hit.time = time;
        const QVariantMap row = VisualSearchModel::rowOf(hit);
        QTEST(row[u"scoreText"_s].toString(), "scoreText");
        QTEST(row[u"timeText"_s].toString(), "timeText");
        // The name shown is the last part of the path that serves as the asset's ID.
        QCOMPARE(row[u"name"_s].toString(), u"clip.mp4"_s);
    }

    void blankQueryComesBeforeTheModelCheck()
    {
        test::TempDir models;
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        SearchIndexCoordinator coordinator(&loader);
        VisualSearchModel model(&coordinator, &loader);
        // No model is installed either, so this message shows which check runs first. A query of
        // spaces and line breaks counts as blank.
        model.runSearch(u" \n "_s);
        QCOMPARE(model.state(), VisualSearchModelState::failed);
        QCOMPARE(model.message(), u"Please enter a search term."_s);
        model.runSearch(u"blue sky"_s);
        QCOMPARE(model.message(), u"The search model isn’t ready yet."_s);

        // Not installed: preparing ends idle, and the download fails without a digest.
        model.prepareModelIfNeeded();
        // A missing model is no failure of the search: this object goes back to idle, and the
        // loader's own state tells that nothing is installed.
        QCOMPARE(model.state(), VisualSearchModelState::idle);
        QCOMPARE(loader.state(), VisualModelLoader::State::notInstalled);
        model.startDownload();
        // The request reaches the loader's download, which fails before any request.
        QTRY_COMPARE(loader.state(), VisualModelLoader::State::failed);
        QCOMPARE(loader.message(),
                 u"This build names no checksum for the search model: nothing was downloaded."_s);
    }

    void theNewestSearchWins()
    {
        InstalledModel installed;
        VisualSearchModel &model = installed.model;
        model.prepareModelIfNeeded();
        QCOMPARE(model.state(), VisualSearchModelState::preparingModel);
        QTRY_COMPARE_WITH_TIMEOUT(model.state(), VisualSearchModelState::idle, 60000);
        QCOMPARE(installed.loader.state(), VisualModelLoader::State::ready);

        Gate first, second;
        // The query is taken by value because it is read again after the wait, when the caller's
        // string may be gone.
        model.setSearchFunction([&](QString query, int) -> QCoro::Task<Hits> {
            // One gate per query lets the test finish the searches in the reverse order of their
            // start.
            Gate &gate = query == u"first"_s ? first : second;
            co_await qCoro(&gate, &Gate::opened);
            VisualSearch::Hit hit;
            hit.assetID = query;
            co_return Hits{hit};
        });
        model.runSearch(u"first"_s);
        QCOMPARE(model.state(), VisualSearchModelState::searching);
        // Starts while the first search is still waiting at its gate, and takes over from it.
        model.runSearch(u"second"_s);
        second.open();
        QTRY_COMPARE(model.state(), VisualSearchModelState::results);
        // The older search ends last. Its answer must be dropped, not put over the results already
        // shown.
        first.open();
        // Gives the late answer its chance to arrive. Without this the checks below could pass
        // before it had run.
        QCoreApplication::processEvents();
        QCOMPARE(model.hits().size(), std::size_t(1));
        QCOMPARE(model.hits()[0].assetID, u"second"_s);
    }

    // The hits are rows of a list model: results arriving are rows inserted, a new search takes
    // them out again, and the view never starts over.
    void hitsArriveAsRowsNotAReset()
    {
        InstalledModel installed;
        VisualSearchModel &model = installed.model;
        model.prepareModelIfNeeded();
        QTRY_COMPARE_WITH_TIMEOUT(model.state(), VisualSearchModelState::idle, 60000);

        Gate gate;
        model.setSearchFunction([&](QString query, int) -> QCoro::Task<Hits> {
            // The time limit ends the wait even if the gate is never opened, so a failed test
            // leaves no coroutine waiting for good.
            co_await qCoro(&gate, &Gate::opened, std::chrono::seconds(60));
            Hits hits;
            for (const double time : {3.0, 11.0}) {
                VisualSearch::Hit hit;
                hit.assetID = u"/p/%1.mp4"_s.arg(query);
                hit.time = time;
                hit.score = 0.5F;
                hits.push_back(hit);
            }
            co_return hits;
        });
        ui::RecordListModel *rows = model.rows();
        // Checks the model's signals and indexes against the rules for Qt item models on each
        // change, and reports a breach as a test failure.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are connected before the first search, so the whole life of the rows is
        // covered.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);

        model.runSearch(u"first"_s);
        gate.open();
        QTRY_COMPARE(model.state(), VisualSearchModelState::results);
        QCOMPARE(rows->rowCount(), 2);
        // Asks for at least one insertion rather than a fixed number: two rows may come in one
        // signal or in two.
        QVERIFY(!inserted.isEmpty());
        QCOMPARE(rows->get(1)[u"timeText"_s].toString(), u"0:11"_s);

        model.runSearch(u"second"_s);
        // The old rows go as soon as the new search starts, before its answer: the gate is still
        // shut here.
        QCOMPARE(rows->rowCount(), 0);
        QVERIFY(!removed.isEmpty());
        gate.open();
        QTRY_COMPARE(model.state(), VisualSearchModelState::results);
        QCOMPARE(rows->get(0)[u"assetID"_s].toString(), u"/p/second.mp4"_s);
        // Counted over both searches. A reset would make the view lose its place and build its
        // items anew.
        QCOMPARE(reset.size(), 0);
    }
};

LUMVARDE_TEST(VisualSearchModelTest)
#include "VisualSearchModelTest.moc"
