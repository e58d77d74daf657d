#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "search/ModelDownloader.h"
#include "search/VisualModelLoader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;
using State = VisualModelLoader::State;

class VisualModelLoaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void disabledPrepareStaysUnknown()
    {
        test::TempDir models;
        installTiny(models.path());
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, false);
        loader.prepare();
        QCOMPARE(loader.state(), State::unknown);
    }

    void installedModelGoesPreparingThenReady()
    {
        test::TempDir models;
        installTiny(models.path());
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        QList<State> states;
        connect(&loader, &VisualModelLoader::stateChanged, this, [&] {
            states << loader.state();
            // An observer that sees ready finds the embedder.
            if (loader.state() == State::ready)
                QVERIFY(loader.embedder());
        });
        QSignalSpy ready(&loader, &VisualModelLoader::becameReady);
        loader.prepare();
        loader.prepare();
        QVERIFY(ready.wait(60000));
        QCOMPARE(states, (QList<State>{State::preparing, State::ready}));
        QCOMPARE(loader.embedder()->encodeText(u"blue"_s).size(), std::size_t(tinySpec().embeddingDim));
        loader.download();
        QCOMPARE(loader.state(), State::ready);
    }

    void shortTextEncoderFailsWithoutEmbedder()
    {
        test::TempDir models;
        installTiny(models.path(), u"TextEncoderShort.onnx"_s);
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        loader.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(loader.state(), State::failed, 60000);
        QVERIFY(!loader.embedder());
        QVERIFY(!loader.message().isEmpty());
    }

    void notInstalledThenDownloadWithoutDigestFails()
    {
        test::TempDir models;
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), QUrl(u"https://huggingface.co/x"_s), true);
        loader.prepare();
        QCOMPARE(loader.state(), State::notInstalled);
        loader.download();
        QTRY_COMPARE(loader.state(), State::failed);
        QCOMPARE(loader.message(),
                 u"This build names no checksum for the search model: nothing was downloaded."_s);
        QCOMPARE(QDir(models.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

LUMVARDE_TEST(VisualModelLoaderTest)
#include "VisualModelLoaderTest.moc"
