/*
 * Drives the model loader through its states over a model folder in a temporary directory. Each
 * case decides what lies in that folder, calls prepare() or download(), and then waits, because
 * loading and transfers finish after the call has returned. What the loader finds through its
 * downloader decides whether it ends as not installed, ready or failed. Cases that fail also check
 * the message, the absence of an embedder or that nothing stays on disk.
 */
#include "ModelServer.h"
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
        // The model is installed on purpose: the state stays unknown because of the false passed
        // to the loader, not because files are absent.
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
        // Records the state at each signal, so that a skipped or repeated step shows up in the
        // list. QVERIFY returns from the lambda only, but its failure still fails the test.
        connect(&loader, &VisualModelLoader::stateChanged, this, [&] {
            states << loader.state();
            // An observer that sees ready finds the embedder.
            if (loader.state() == State::ready)
                QVERIFY(loader.embedder());
        });
        QSignalSpy ready(&loader, &VisualModelLoader::becameReady);
        loader.prepare();
        // A second call while the first is still preparing must not start another load. If it did,
        // the list of states below would be longer than two.
        loader.prepare();
        QVERIFY(lumvarde::test::awaitSignal(ready));
        QCOMPARE(states, (QList<State>{State::preparing, State::ready}));
        QCOMPARE(loader.embedder()->encodeText(u"blue"_s).size(), std::size_t(tinySpec().embeddingDim));
        // With the model ready, download() has nothing to do and must not leave the ready state.
        loader.download();
        QCOMPARE(loader.state(), State::ready);
    }

    void shortTextEncoderFailsWithoutEmbedder()
    {
        test::TempDir models;
        // Only the text encoder is replaced. One bad part is enough to fail the whole model, and
        // no half-usable embedder may be handed out.
        installTiny(models.path(), u"text_encoder_short.onnx"_s);
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        loader.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(loader.state(), State::failed, 60000);
        QVERIFY(!loader.embedder());
        QVERIFY(!loader.message().isEmpty());
    }

    void aModelThatDoesNotLoadIsOneSentenceAndAHandInstallIsFoundOnTheNextLook()
    {
        test::TempDir models;
        ModelDownloader downloader(models.path());
        VisualModelLoader loader(&downloader, tinyManifest(), {}, true);
        loader.prepare();
        // Known as soon as prepare() returns: finding nothing installed needs no background work,
        // so there is no wait here.
        QCOMPARE(loader.state(), State::notInstalled);
        // The folder is named after the model and its version, which is where a user has to put
        // the files by hand.
        QCOMPARE(loader.installFolder(), models.filePath(u"tiny-mean-colour-v1"_s));

        // A file that is no network at all.
        installTiny(models.path());
        const QString image = loader.installFolder() + u"/image_encoder.onnx"_s;
        QVERIFY(QFile::remove(image));
        QVERIFY(test::writeFile(image, "not a model"));
        loader.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(loader.state(), State::failed, 60000);
        // The text is built from the path of the broken file, so the user learns which file to
        // replace.
        QCOMPARE(loader.message(), VisualModelLoader::loadFailureText(image));

        // The right file put in place by hand: the next look loads it.
        QVERIFY(QFile::remove(image));
        installTiny(models.path());
        QSignalSpy ready(&loader, &VisualModelLoader::becameReady);
        // A failed state is not final: prepare() looks at the folder again, with the same loader
        // object.
        loader.prepare();
        QVERIFY(lumvarde::test::awaitSignal(ready));
        QCOMPARE(loader.state(), State::ready);
    }

    void notInstalledThenDownloadWithoutDigestFails()
    {
        test::TempDir models;
        ModelDownloader downloader(models.path());
        // There is an address to download from, but the manifest carries no digests, and that
        // alone must stop the download.
        VisualModelLoader loader(&downloader, tinyManifest(), QUrl(u"https://huggingface.co/x"_s), true);
        loader.prepare();
        QCOMPARE(loader.state(), State::notInstalled);
        loader.download();
        QTRY_COMPARE(loader.state(), State::failed);
        QCOMPARE(loader.message(),
                 u"This build names no checksum for the search model: nothing was downloaded."_s);
        // The refusal comes before anything is created, so not even an empty model folder is left.
        QCOMPARE(QDir(models.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A transfer that goes silent ends as a failed install, not as an error thrown past the loader.
    void stalledDownloadFailsAtTheTimeout()
    {
        test::TempDir runtime;
        // Points the runtime directory at a fresh folder, so that the last check can look there
        // for working folders left by the download.
        test::EnvironmentOverride runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ModelServer server;
        auto manifest = tinyManifest();
        // All three files need a digest, or the download would be refused as in the case above.
        // The value itself does not matter, since the transfer stalls before there is a whole file
        // to check.
        for (auto *file : {&manifest.imageEncoder, &manifest.textEncoder, &manifest.tokenizer})
            file->sha256 = QString(64, u'0');
        server.files["/models/" + manifest.imageEncoder.name.toUtf8()] = QByteArray(4096, 'x');
        // The server knows this path but goes silent on it, so the only way out is the transfer
        // timeout.
        server.stalls.insert("/models/" + manifest.imageEncoder.name.toUtf8());
        test::TempDir models;
        // The guard is given the local address of the test server as the host to accept.
        ModelDownloader downloader(models.path(), ModelDownloadGuard({u"127.0.0.1"_s}));
        // 300 ms without data ends the transfer, far inside the 30 seconds that the wait below
        // allows.
        downloader.setTransferTimeout(std::chrono::milliseconds(300));
        VisualModelLoader loader(&downloader, manifest, QUrl(server.base()), true);
        loader.prepare();
        QCOMPARE(loader.state(), State::notInstalled);
        loader.download();
        QCOMPARE(loader.state(), State::downloading);
        QTRY_COMPARE_WITH_TIMEOUT(loader.state(), State::failed, 30000);
        QCOMPARE(loader.message(),
                 u"The search model could not be downloaded: no data arrived for too long"_s);
        QVERIFY(!loader.embedder());
        // Both places are checked: the model folder, and the runtime directory where the partial
        // download would lie.
        QCOMPARE(QDir(models.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(runtime.path() + u"/lumvarde"_s).entryList({u"lumvarde-model-*"_s}, QDir::Dirs),
                 QStringList());
    }
};

LUMVARDE_TEST(VisualModelLoaderTest)
#include "VisualModelLoaderTest.moc"
