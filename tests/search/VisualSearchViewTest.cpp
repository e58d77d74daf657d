/*
 * Takes the search through its user-facing layers with the tiny model: the QML view bound to a
 * search model, and the sheet object that brings its own model and coordinator. Sources are
 * indexed once the loader is ready, a query then runs over the saved index, and the hits appear as
 * rows. Indexing is asynchronous, so the cases wait first for it to start and then for it to end.
 * Screenshots are saved along the way.
 */
#include "SearchFixtures.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "search/SearchIndexCoordinator.h"
#include "search/VisualModelLoader.h"
#include "search/VisualSearchModel.h"
#include "search/VisualSearchSheet.h"

#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

// A statically linked QML module has to be imported by name. Without this the linker may leave it
// out, and its types and files would not be found.
Q_IMPORT_QML_PLUGIN(Lumvarde_SearchPlugin)

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;

class VisualSearchViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notInstalledOffersTheDownloadWhichNamesTheMissingChecksum()
    {
        test::TempDir models;
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        SearchIndexCoordinator coordinator(&loader);
        VisualSearchModel model(&coordinator, &loader);
        // Runs before the scene is built, so the view must show the right status from its first
        // bindings and not only after a change.
        model.prepareModelIfNeeded();
        test::ViewScene scene(QUrl(u"qrc:/qt/qml/Lumvarde/Search/VisualSearchView.qml"_s),
                              {{u"model"_s, QVariant::fromValue<QObject *>(&model)}}, {QSize(560, 500)});
        QVERIFY(scene.root());
        QQuickItem *status = scene.find(u"modelStatus"_s);
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), u"The search model isn’t installed yet."_s);
        QQuickItem *button = scene.find(u"downloadButton"_s);
        QVERIFY(button && button->isVisible());
        test::saveScreenshot(scene.window(), u"visual-search-not-installed.png"_s);

        // Fires the button's signal directly, so the test depends on neither a mouse position nor
        // window focus.
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_COMPARE(status->property("text").toString(),
                     u"This build names no checksum for the search model: nothing was downloaded."_s);
        test::saveScreenshot(scene.window(), u"visual-search-no-checksum.png"_s);
    }

    void installedModelIndexesAndFindsBlue()
    {
        test::TempDir models;
        installTiny(models.path());
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        SearchIndexCoordinator coordinator(&loader);
        VisualSearchModel model(&coordinator, &loader);
        // Filled in by hand, which skips the probe of SearchableSource::make(). The duration has
        // to match the 20 seconds of the clip.
        SearchableSource source;
        source.id = clip;
        source.path = clip;
        source.duration = 20;
        // The source is set while the model is not ready yet. Indexing has to start by itself once
        // it is.
        model.setSources({source});
        test::ViewScene scene(QUrl(u"qrc:/qt/qml/Lumvarde/Search/VisualSearchView.qml"_s),
                              {{u"model"_s, QVariant::fromValue<QObject *>(&model)}}, {QSize(560, 500)});
        model.prepareModelIfNeeded();
        // The row is already in the scene while it is hidden, so it can be fetched once and
        // watched for its visibility.
        QQuickItem *indexing = scene.find(u"indexingRow"_s);
        QVERIFY(indexing);
        // Waiting for the start has to come first: before indexing begins, the wait for its end
        // below would pass at once.
        QTRY_VERIFY_WITH_TIMEOUT(indexing->isVisible(), 60000);
        test::saveScreenshot(scene.window(), u"visual-search-indexing.png"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!indexing->isVisible() && !coordinator.isIndexing(), 120000);

        model.runSearch(u"blue"_s);
        QTRY_COMPARE(model.state(), VisualSearchModel::State::results);
        QCOMPARE(model.rows()->rowCount(), 1);
        // The blue shot starts at 11 seconds, and its best frame is the one sampled right there.
        QCOMPARE(model.rows()->get(0)[u"timeText"_s].toString(), u"0:11"_s);
        QTRY_VERIFY(scene.find(u"hitTime"_s));
        test::saveScreenshot(scene.window(), u"visual-search-hits.png"_s);
    }

    // A sheet opened after the model is ready queues its source at once; a second sheet for the
    // same, now indexed source finds it current and queues nothing.
    void sheetIndexesItsSourceOnceAcrossPresentations()
    {
        test::TempDir models;
        installTiny(models.path());
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        // One loader serves both sheets. It is ready before the first opens, so no becameReady
        // signal will come to set off the indexing.
        loader.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(loader.state(), VisualModelLoader::State::ready, 60000);

        auto first = std::make_unique<VisualSearchSheet>(&loader, clip);
        first->start();
        // The same order as in the view: see the batch appear, then see it drained back to 0.
        QTRY_VERIFY_WITH_TIMEOUT(first->coordinator()->batchTotal() > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !first->coordinator()->isIndexing() && first->coordinator()->batchTotal() == 0, 120000);
        // The first sheet is gone before the second exists, so the second can learn that the clip
        // is indexed only from what was saved.
        first.reset();

        VisualSearchSheet second(&loader, clip);
        // Connected before start(), so that even a short burst of progress would be counted.
        QSignalSpy progress(second.coordinator(), &SearchIndexCoordinator::progressChanged);
        second.start();
        // The sheet probes the clip with the media tools, which give way on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(second.sourcesInstalled(), 120000);
        // Searching only after the sources are installed matters: before that, a batch of 0 would
        // merely mean that the sheet had not looked at its clip yet.
        second.searchModel()->runSearch(u"blue"_s);
        QTRY_COMPARE(second.searchModel()->state(), VisualSearchModel::State::results);
        QCOMPARE(second.searchModel()->rows()->rowCount(), 1);
        QCOMPARE(second.coordinator()->batchTotal(), 0);
        // Stricter than the check above: the batch total also returns to 0 after a finished run,
        // but such a run would have sent progress.
        QCOMPARE(progress.count(), 0);
    }
};

LUMVARDE_TEST(VisualSearchViewTest)
#include "VisualSearchViewTest.moc"
