/*
 * Runs the visual indexer on small generated clips and pictures, then reads back what it left in
 * the embedding store. A source goes through index() or indexImage() into a saved file, and
 * indexOf() loads that file again by the source's path so that rows, header and vectors can be
 * compared. The first case carries on into the search itself. Failure and cancellation cases look
 * at what remains on disk instead. The cases share one store directory, so init() has to empty it
 * before each of them.
 */
#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Subprocess.h"
#include "search/EmbeddingStore.h"
#include "search/SearchableSource.h"
#include "search/VisualIndexer.h"
#include "search/VisualSearch.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;
using lumvarde::test::await;
namespace Store = lumvarde::search::EmbeddingStore;

namespace {

// Goes through the same Store::key() that the cases use when they save an index by hand, so the
// source path alone is enough to find a result.
Store::AssetIndex indexOf(const QString &path)
{
    return Store::load(Store::key(path).value());
}

// Flattens each row to {time, shotStart, shotEnd}, so one comparison covers the number of rows,
// their order and their shot limits.
QList<QList<double>> rowsOf(const Store::AssetIndex &index)
{
    QList<QList<double>> rows;
    for (const Store::Row &row : index.rows)
        rows << QList<double>{row.time, row.shotStart, row.shotEnd};
    return rows;
}

// Counts files under any key, which proves more than looking up a single clip: 0 means that
// nothing at all was written. A directory that does not exist also counts as 0, which is the state
// after init().
int embedFileCount()
{
    return int(QDir(Store::baseDirectory()).entryList({u"*.embed"_s}, QDir::Files).size());
}

} // namespace

class VisualIndexerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Without it, a file left by
    // an earlier case would spoil the checks of embedFileCount() and needsIndex().
    void init() { QDir(Store::baseDirectory()).removeRecursively(); }

    void redBlueClipIsIndexedAndFoundByWord()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        const auto embedder = tinyEmbedder();
        QVERIFY(VisualIndexer::needsIndex(clip, embedder->spec()));

        QList<double> progress;
        test::await(VisualIndexer::index(clip, 20.0, embedder, {}, [&](double f) { progress << f; }));
        const Store::AssetIndex index = indexOf(clip);
        // Two shots, 0 to 11 and 11 to 20, with two sampled frames each. Both rows of a shot
        // repeat its limits, which is what lets the search group them later.
        QCOMPARE(rowsOf(index), (QList<QList<double>>{{1, 0, 11}, {9, 0, 11}, {11, 11, 20}, {19, 11, 20}}));
        // The fields are model, version, sampler, dim and count: vectors of 8 numbers, and 4 for
        // the four rows above.
        QCOMPARE(index.header, (Store::Header{u"tiny-mean-colour"_s, 1, 1, 8, 4}));
        // One report per sampled frame, as its time divided by the duration: 1/20, 9/20, 11/20 and
        // 19/20.
        QCOMPARE(progress, (QList<double>{0.05, 0.45, 0.55, 0.95}));
        QVERIFY(!VisualIndexer::needsIndex(clip, embedder->spec()));

        const std::vector<float> query = embedder->encodeText(u"blue"_s);
        // The four rows shrink to one hit in two steps: bestShotsInIndex() keeps one row per shot,
        // and trimmed() then drops the red shot.
        const auto hits =
            VisualSearch::trimmed(VisualSearch::bestShotsInIndex(clip, index, query), 20, 0.85f, 0.05f);
        QCOMPARE(hits.size(), size_t(1));
        QCOMPARE(hits[0].shotStart, 11.0);
        QCOMPARE(hits[0].shotEnd, 20.0);
        QCOMPARE(hits[0].assetID, clip);
    }

    void otherModelOrSamplerReindexes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("version");
        QTest::addColumn<qint64>("sampler");
        QTest::addColumn<qint64>("dim");
        QTest::addColumn<bool>("needed");
        QTest::newRow("same") << u"tiny-mean-colour"_s << qint64(1) << qint64(1) << qint64(8) << false;
        QTest::newRow("other model") << u"other"_s << qint64(1) << qint64(1) << qint64(8) << true;
        QTest::newRow("other version")
            << u"tiny-mean-colour"_s << qint64(2) << qint64(1) << qint64(8) << true;
        QTest::newRow("sampler 2") << u"tiny-mean-colour"_s << qint64(1) << qint64(2) << qint64(8) << true;
        // A stored dim of 3 against the model's 8 does not ask for a new index: model, version and
        // sampler decide.
        QTest::newRow("only dim differs")
            << u"tiny-mean-colour"_s << qint64(1) << qint64(1) << qint64(3) << false;
    }

    void otherModelOrSamplerReindexes()
    {
        QFETCH(QString, model);
        QFETCH(qint64, version);
        QFETCH(qint64, sampler);
        QFETCH(qint64, dim);
        QFETCH(bool, needed);
        test::TempDir dir;
        const QString source = dir.filePath(u"a.mp4"_s);
        // One byte is no playable video, yet the "same" row must come out as current. The answer
        // comes from the saved header, not from decoding the source.
        QVERIFY(test::writeFile(source, "x"));
        // Saved with no rows and no vectors: an empty index with a matching header still counts as
        // done.
        Store::save(Store::Header{model, version, sampler, dim, 0}, {}, {}, Store::key(source).value());
        QCOMPARE(VisualIndexer::needsIndex(source, tinySpec()), needed);
        // A source that is not there needs no index, even though none was ever saved for it.
        QVERIFY(!VisualIndexer::needsIndex(dir.filePath(u"missing.mp4"_s), tinySpec()));
    }

    void stillImageHasOneRow()
    {
        test::TempDir dir;
        const QString still = dir.filePath(u"Shot.JPG"_s);
        QImage picture(900, 600, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(still, "JPG"));
        const auto embedder = tinyEmbedder();
        test::await(VisualIndexer::indexImage(still, embedder));
        const Store::AssetIndex index = indexOf(still);
        // A still has no timeline, so its single row has time and shot limits of 0.
        QCOMPARE(rowsOf(index), (QList<QList<double>>{{0, 0, 0}}));
        QCOMPARE(index.vectors.size(), size_t(8));
        QVERIFY(index.vectors[2] > 0.9f);
        // The longer side is brought down to 512 and the other follows: 600 * 512 / 900 = 341.3,
        // so 341.
        QCOMPARE(VisualIndexer::decodeImage(still).size(), QSize(512, 341));

        const QString broken = dir.filePath(u"broken.png"_s);
        QVERIFY(test::writeFile(broken, "no picture"));
        // A picture that cannot be decoded must not throw. The call completes, and loading the
        // index gives no rows.
        test::await(VisualIndexer::indexImage(broken, embedder));
        QCOMPARE(indexOf(broken).header.count, 0);
    }

    void videoWithoutPicturesIsSavedEmpty()
    {
        test::TempDir dir;
        const QString audio = dir.filePath(u"tone.m4a"_s);
        // Makes two seconds of sound with no video stream. The "file:" prefix keeps ffmpeg from
        // reading a colon in the path as a protocol.
        QCOMPARE(test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                             u"sine=d=2"_s, u"-c:a"_s, u"aac"_s, u"file:"_s + audio}),
                 0);
        test::await(VisualIndexer::index(audio, 2.0, tinyEmbedder(), {}));
        QCOMPARE(indexOf(audio).header.count, 0);
        // Having no pictures is a lasting property of the source, so the empty index counts as
        // current and the file is not sampled again.
        QVERIFY(!VisualIndexer::needsIndex(audio, tinySpec()));
    }

    // A failure that may pass leaves no file, so the next sweep tries again.
    void failedSamplingSavesNothing_data()
    {
        QTest::addColumn<QString>("ffmpegBody");
        QTest::addColumn<double>("duration");
        QTest::newRow("ffmpeg fails") << u"#!/bin/sh\nexit 1\n"_s << 20.0;
        QTest::newRow("length unknown") << QString() << 0.0;
    }

    void failedSamplingSavesNothing()
    {
        QFETCH(QString, ffmpegBody);
        QFETCH(double, duration);
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        FrameSampler::Options options;
        // Only the first row swaps in a script that exits with 1. The other keeps the default
        // ffmpeg and fails on its duration of 0.
        if (!ffmpegBody.isEmpty()) {
            options.ffmpeg = dir.filePath(u"ffmpeg"_s);
            QVERIFY(test::writeScript(options.ffmpeg, ffmpegBody.toUtf8()));
        }
        QVERIFY_THROWS_EXCEPTION(FrameSampler::SamplingError,
                                 test::await(VisualIndexer::index(clip, duration, tinyEmbedder(), options)));
        QCOMPARE(embedFileCount(), 0);
        QVERIFY(VisualIndexer::needsIndex(clip, tinySpec()));
    }

    void encoderFailureSavesNothing()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        // Clip and duration are good here and only the image encoder is replaced, so the error has
        // to be a ModelError rather than a SamplingError.
        QVERIFY_THROWS_EXCEPTION(
            VisualEmbedder::ModelError,
            test::await(VisualIndexer::index(clip, 20.0, tinyEmbedder(u"image_encoder_short.onnx"_s), {})));
        QCOMPARE(embedFileCount(), 0);
    }

    void cancelledIndexingKeepsTheEarlierFile()
    {
        test::TempDir dir;
        const QString clip = makeRedBlueClip(dir.path());
        const QString key = Store::key(clip).value();
        // The model name "older" marks this file: had the cancelled run saved anything, the header
        // would name the tiny model instead.
        Store::save(Store::Header{u"older"_s, 1, 1, 8, 0}, {}, {}, key);
        CancellationToken cancellation;
        int reports = 0;
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, test::await(VisualIndexer::index(
                                                         clip, 20.0, tinyEmbedder(), {},
                                                         [&](double) {
                                                             // Cancels from inside the callback on the second
                                                             // report. The clip yields four, so the run is under
                                                             // way but not finished.
                                                             if (++reports == 2)
                                                                 cancellation.cancel();
                                                         },
                                                         cancellation)));
        QCOMPARE(Store::load(key).header.model, u"older"_s);
        // The exception may arrive while child processes are still ending, so this polls until
        // none is left.
        QTRY_VERIFY_WITH_TIMEOUT(!lumvarde::execution::hasLiveSubprocessGroups(), 20000);
    }

    void sourcesAreClassified()
    {
        test::TempDir dir;
        // Never opened: it does not even exist.
        const SearchableSource still = await(SearchableSource::make(dir.filePath(u"Shot.JPG"_s), true));
        QCOMPARE(still, (SearchableSource{dir.filePath(u"Shot.JPG"_s), dir.filePath(u"Shot.JPG"_s),
                                          SearchAssetKind::image, 0, false, true}));
        // This file does not exist either, so the kind comes from the name, and an upper-case
        // suffix must do.
        QCOMPARE(await(SearchableSource::make(dir.filePath(u"still.HEIC"_s), false)).kind,
                 SearchAssetKind::image);

        const QString clip = makeColourClip(dir.path(), u"clip.mov"_s, {u"red"_s}, 12.4);
        const SearchableSource video = await(SearchableSource::make(clip, false));
        QCOMPARE(video.kind, SearchAssetKind::video);
        QCOMPARE(video.duration, 12.4);
        QCOMPARE(video.id, clip);
        QVERIFY(!video.isGenerating);

        const QString notes = dir.filePath(u"notes.txt"_s);
        QVERIFY(test::writeFile(notes, "not a video"));
        // Has to be registered before the call. Qt Test also fails the case if the message never
        // comes.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(u"^SearchableSource duration probe failed for .*: .*"_s));
        // A failed probe is no error for the caller. The source stays a video with duration 0, the
        // length that index() refuses with a SamplingError.
        const SearchableSource text = await(SearchableSource::make(notes, false));
        QCOMPARE(text.kind, SearchAssetKind::video);
        QCOMPARE(text.duration, 0.0);
    }
};

LUMVARDE_TEST(VisualIndexerTest)
#include "VisualIndexerTest.moc"
