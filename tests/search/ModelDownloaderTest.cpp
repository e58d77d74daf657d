/*
 * Installs a tiny model through the downloader, from an HTTP server on the loopback address into a
 * temporary model folder, and checks what is left on disk after success and after failure. A test
 * builds three archives with a manifest that holds their digests, puts the archives in the
 * server's map and awaits the install. Manifest and served bytes must agree, so a test that swaps
 * an archive also gives the manifest the new digest; otherwise the checksum would hide the failure
 * it is after. Staging folders are looked for under the runtime directory, which init() points at
 * a fresh temporary folder.
 */
#include "ModelServer.h"
#include "SearchFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "search/ModelDownloadGuard.h"
#include "search/ModelDownloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace lumvarde;
using namespace lumvarde::search;
using namespace lumvarde::test::search;
using namespace Qt::StringLiterals;
using Kind = ModelDownloader::DownloadError::Kind;

namespace {

// A file that cannot be opened reads as empty, so a comparison with non-empty content also catches
// a missing file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The digest is 64 lower-case hex digits, the form the manifest carries.
QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Keeps the archives beside the manifest that describes them. The digests are taken once, when the
// release is built; changing an array afterwards does not update them.
struct Release
{
    ModelDownloader::Manifest manifest;
    QByteArray image, text, tokenizer;
};

// The tiny model as three archives, weighted 100, 300 and 600 bytes.
Release tinyRelease()
{
    Release release;
    // The entry is called ImageEncoder.onnx, but the install test expects image_encoder.onnx on
    // disk, so the downloader has to rename what it unpacks.
    release.image = makeZip({{"ImageEncoder.onnx", readFile(tinyModelDir() + u"/image_encoder.onnx"_s)}});
    release.text = makeZip({{"TextEncoder.onnx", readFile(tinyModelDir() + u"/text_encoder.onnx"_s)}});
    // The hidden .DS_Store entry must be ignored when the downloader looks for the one package in
    // an archive. Two visible entries are an error, as the "two visible entries" row shows.
    release.tokenizer =
        makeZip({{"tokenizer/spiece.model", readFile(tinyModelDir() + u"/tokenizer/spiece.model"_s)},
                 {".DS_Store", "x"}});
    release.manifest.spec = tinySpec();
    // The weights are set by hand, not taken from the archive sizes. They add up to 1000, so the
    // archive boundaries fall on round progress values.
    release.manifest.imageEncoder = {u"ImageEncoder.onnx.zip"_s, sha(release.image), 100};
    release.manifest.textEncoder = {u"TextEncoder.onnx.zip"_s, sha(release.text), 300};
    release.manifest.tokenizer = {u"tokenizer.zip"_s, sha(release.tokenizer), 600};
    return release;
}

// The keys are the path of base() plus the file names in the manifest; a name changed in one place
// but not the other gives a 404. The hash holds its own values, so a test can replace a served
// file and leave the release as it was.
void serve(ModelServer &server, const Release &release)
{
    server.files["/models/ImageEncoder.onnx.zip"] = release.image;
    server.files["/models/TextEncoder.onnx.zip"] = release.text;
    server.files["/models/tokenizer.zip"] = release.tokenizer;
}

// Runs an install that is expected to fail and returns the kind of its error. Kind(-1) stands for
// an install that succeeded. Exceptions of other types pass through and fail the test.
Kind failureOf(ModelDownloader &downloader, const ModelDownloader::Manifest &manifest, const QString &base)
{
    try {
        test::await(downloader.install(manifest, QUrl(base), {}));
    } catch (const ModelDownloader::DownloadError &error) {
        return error.kind();
    }
    return Kind(-1);
}

} // namespace

class ModelDownloaderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_runtime;
    // Declared after m_runtime and so destroyed before it: the override ends while the folder it
    // names still exists.
    std::unique_ptr<test::EnvironmentOverride> m_runtimeEnv;

    // A folder that does not exist lists as empty, so this also holds when an install never got as
    // far as creating a staging folder.
    [[nodiscard]] QStringList stagingFolders() const
    {
        return QDir(m_runtime->path() + u"/lumvarde"_s).entryList({u"lumvarde-model-*"_s}, QDir::Dirs);
    }

private Q_SLOTS:
    void init()
    {
        // The old override has to go before the new one is built. With a plain assignment its
        // destructor would run last and could undo the value just set.
        m_runtimeEnv.reset();
        m_runtime = std::make_unique<test::TempDir>();
        m_runtimeEnv =
            std::make_unique<test::EnvironmentOverride>("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
    }

    // An empty refusal means the address is accepted; otherwise the column holds the exact text
    // the guard returns.
    void guard_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("refusal");
        const QString path = u"/dorvesk/siglip2-base-coreml/resolve/main/tokenizer.zip"_s;
        QTest::newRow("hub") << u"https://huggingface.co"_s + path << QString();
        // Host names ignore case, and one trailing dot only marks the name as fully qualified, so
        // this is the same host as in the row above.
        QTest::newRow("capitals, one dot") << u"HTTPS://HUGGINGFACE.CO."_s + path << QString();
        QTest::newRow("alias with port") << u"https://hf.co:443"_s + path << QString();
        // QUrl refuses an empty label, so the host never reaches the comparison.
        QTest::newRow("two dots") << u"https://huggingface.co.."_s + path << u"<empty-host>"_s;
        // The host has to match as a whole, so a subdomain of an accepted host is refused. The
        // refusal gives the host in lower case.
        QTest::newRow("subdomain") << u"https://cdn.HuggingFace.co"_s + path << u"cdn.huggingface.co"_s;
        // This name ends in the accepted one; a bare "ends with" comparison would let it through.
        QTest::newRow("suffix") << u"https://evilhuggingface.co"_s + path << u"evilhuggingface.co"_s;
        // The host is an accepted one, so the scheme alone causes the refusal.
        QTest::newRow("http") << u"http://huggingface.co"_s + path << u"scheme=http"_s;
        // QUrl lower-cases the scheme as it parses.
        QTest::newRow("FTP") << u"FTP://huggingface.co"_s + path << u"scheme=ftp"_s;
        // A relative address has neither scheme nor host. The expected text names the scheme,
        // which fixes the order of the two checks.
        QTest::newRow("relative") << u"tokenizer.zip"_s << u"scheme=<nil>"_s;
        QTest::newRow("empty host") << u"https:///x.zip"_s << u"<empty-host>"_s;
        QTest::newRow("loopback without the test argument")
            << u"http://127.0.0.1/x.zip"_s << u"scheme=http"_s;
    }
    void guard()
    {
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        // No refusal becomes an empty string, so accepted and refused rows share one comparison.
        QCOMPARE(ModelDownloadGuard().refusal(QUrl(url)).value_or(QString()), refusal);
    }

    void installsTheTinyModelAndReportsWeightedProgress()
    {
        ModelServer server;
        const Release release = tinyRelease();
        serve(server, release);
        test::TempDir models;
        ModelDownloader downloader(models.path(), ModelDownloadGuard({u"127.0.0.1"_s}));
        QVERIFY(!downloader.installed(release.manifest));

        // The callback runs while await() is waiting, so the list has to outlive the install.
        QList<double> progress;
        ModelDownloader::InstalledModel installed;
        try {
            installed = test::await(downloader.install(release.manifest, QUrl(server.base()),
                                                       [&](double value) { progress << value; }));
        } catch (const ModelDownloader::DownloadError &error) {
            QFAIL(qPrintable(error.message()));
        }
        // Each archive weighs its bytes: the second (300 of 1000) fills 0.1 to 0.4, so halfway
        // through it the install stands at 0.25.
        for (const double value : progress)
            QVERIFY(value >= 0.0 && value <= 1.0);
        // contains() compares doubles exactly. 100.0 / 1000.0 rounds to the same double as the
        // literal 0.1, but a boundary reached through other arithmetic could miss by one rounding
        // step.
        QVERIFY(progress.contains(0.1));
        QVERIFY(progress.contains(0.4));
        // last() needs a non-empty list, which the two contains() checks above have established.
        QCOMPARE(progress.last(), 1.0);
        // Equal neighbours are allowed; a value that falls back, for instance at the start of the
        // next archive, is not.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));

        const QString folder = models.path() + u"/tiny-mean-colour-v1"_s;
        QCOMPARE(installed.imageEncoderPath, folder + u"/image_encoder.onnx"_s);
        QCOMPARE(installed.tokenizerFolder, folder + u"/tokenizer"_s);
        QCOMPARE(installed.spec, tinySpec());
        // The spec is written next to the model and must read back as an equal value.
        QCOMPARE(VisualEmbedder::Spec::fromJson(
                     nlohmann::json::parse(readFile(folder + u"/spec.json"_s).toStdString())),
                 std::optional(tinySpec()));
        // One folder and nothing beside it: no half-built or replaced copy stays in the model
        // directory.
        QCOMPARE(QDir(models.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"tiny-mean-colour-v1"_s});
        QVERIFY(stagingFolders().isEmpty());

        // Installed: nothing more is requested.
        const int connections = server.connections();
        test::await(downloader.install(release.manifest, QUrl(server.base()), {}));
        QCOMPARE(server.connections(), connections);
    }

    // The fault number picks the case in the switch of the test below, so rows and cases have to
    // be changed together. The kind travels as an int, which QFETCH can read without registering
    // the enum.
    void failedInstallKeepsTheEarlierOne_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind");
        QTest::newRow("digest differs in one character") << 0 << int(Kind::checksumMismatch);
        QTest::newRow("parent folder entry") << 1 << int(Kind::unsafeEntry);
        QTest::newRow("absolute entry") << 2 << int(Kind::unsafeEntry);
        QTest::newRow("symbolic link") << 3 << int(Kind::unsafeEntry);
        QTest::newRow("two visible entries") << 4 << int(Kind::missingPackage);
        QTest::newRow("not found") << 5 << int(Kind::httpError);
        QTest::newRow("redirect off the hosts") << 6 << int(Kind::refusedAddress);
        QTest::newRow("tokenizer without its model") << 7 << int(Kind::unzipFailed);
        QTest::newRow("encoder that does not load") << 8 << int(Kind::loadFailed);
        QTest::newRow("transfer stalls until the timeout") << 9 << int(Kind::transport);
    }
    void failedInstallKeepsTheEarlierOne()
    {
        QFETCH(int, fault);
        QFETCH(int, kind);
        ModelServer server;
        Release release = tinyRelease();
        serve(server, release);
        test::TempDir models;
        ModelDownloader downloader(models.path(), ModelDownloadGuard({u"127.0.0.1"_s}));
        const auto earlier = test::await(downloader.install(release.manifest, QUrl(server.base()), {}));

        // The marker is not part of the model. It survives only if the folder itself is kept, so
        // it exposes an install that deletes the folder and builds it again.
        QVERIFY(test::writeFile(models.path() + u"/tiny-mean-colour-v1/marker"_s, "earlier"));
        QByteArray &image = server.files["/models/ImageEncoder.onnx.zip"];
        switch (fault) {
        case 0: {
            QString digest = release.manifest.imageEncoder.sha256;
            // The replacement always differs from the old digit: '0' becomes '1', and any other
            // digit, say 'a', becomes '0'. The length and the other 63 digits stay right, so the
            // comparison must cover the whole digest.
            digest[5] = digest[5] == u'0' ? u'1' : u'0';
            release.manifest.imageEncoder.sha256 = digest;
            break;
        }
        case 1:
            image = makeZip({{"../x", "escape"}});
            break;
        case 2:
            image = makeZip({{"/tmp/x", "escape"}});
            break;
        case 3:
            // The entry has the expected name, so its type is the one thing wrong with it.
            image = makeZip({{"ImageEncoder.onnx", {}}}, true);
            break;
        case 4:
            image = makeZip({{"a.onnx", "a"}, {"b.onnx", "b"}});
            break;
        case 5:
            server.files.remove("/models/ImageEncoder.onnx.zip");
            break;
        case 6:
            // The redirect comes from an accepted host but leads to one the guard does not accept,
            // so the guard has to be asked again for the new address.
            server.redirects["/models/ImageEncoder.onnx.zip"] = "https://example.com/x.zip";
            break;
        case 7:
            // The tokenizer folder is there but spiece.model is not. This counts as a failed
            // unzip, not as a missing package.
            server.files["/models/tokenizer.zip"] = makeZip({{"tokenizer/vocab.txt", "a"}});
            break;
        case 8:
            // The archive unpacks and its digest matches, so the fault shows only when the encoder
            // is loaded. That must happen before the new files replace the old ones.
            image = makeZip({{"ImageEncoder.onnx", "not a model"}});
            break;
        case 9:
            server.stalls.insert("/models/ImageEncoder.onnx.zip");
            // A short limit keeps the test quick. It is set after the first install, which
            // therefore ran with the default.
            downloader.setTransferTimeout(std::chrono::milliseconds(300));
            break;
        }
        if (fault != 0)
            release.manifest.imageEncoder.sha256 = sha(image);
        // The tokenizer is the third archive, so the image and text encoders have already been
        // fetched when this failure occurs.
        if (fault == 7)
            release.manifest.tokenizer.sha256 = sha(server.files["/models/tokenizer.zip"]);
        // With its image encoder set aside the earlier install is not recognised, so the install runs.
        QVERIFY(QFile::rename(earlier.imageEncoderPath, earlier.imageEncoderPath + u".keep"_s));

        QCOMPARE(int(failureOf(downloader, release.manifest, server.base())), kind);
        QVERIFY(stagingFolders().isEmpty());
        QCOMPARE(QDir(models.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"tiny-mean-colour-v1"_s});
        // An entry "../x" unpacked straight into a staging folder would land here, next to that
        // folder.
        QVERIFY(!QFile::exists(m_runtime->path() + u"/lumvarde/x"_s));
        QCOMPARE(readFile(models.path() + u"/tiny-mean-colour-v1/marker"_s), QByteArray("earlier"));

        // The earlier install is untouched and still loads.
        QVERIFY(QFile::rename(earlier.imageEncoderPath + u".keep"_s, earlier.imageEncoderPath));
        // The manifest may now carry other digests than the ones installed from, and the install
        // must still be recognised: recognition does not rest on digests.
        const auto again = downloader.installed(release.manifest);
        QVERIFY(again);
        // Building the embedder loads both encoders and the tokenizer, so this proves more than
        // that the files exist.
        const VisualEmbedder embedder(
            again->spec, again->imageEncoderPath, again->textEncoderPath,
            std::make_shared<const TextTokenizer>(again->tokenizerFolder, again->spec.contextLength));
        QCOMPARE(embedder.encodeText(u"blue"_s).size(), std::size_t(again->spec.embeddingDim));
    }

    void noDigestRequestsNothing()
    {
        ModelServer server;
        Release release = tinyRelease();
        serve(server, release);
        // Only the last archive lacks its digest. All three have to be checked before the first
        // request, or the two encoders would already have been fetched.
        release.manifest.tokenizer.sha256.clear();
        test::TempDir models;
        ModelDownloader downloader(models.path(), ModelDownloadGuard({u"127.0.0.1"_s}));
        try {
            test::await(downloader.install(release.manifest, QUrl(server.base()), {}));
            QFAIL("installed without a digest");
        } catch (const ModelDownloader::DownloadError &error) {
            QCOMPARE(error.kind(), Kind::noChecksum);
            QCOMPARE(error.message(),
                     u"This build names no checksum for the search model: nothing was downloaded."_s);
        }
        // The server counts connections as it accepts them, so zero means it was not even
        // contacted.
        QCOMPARE(server.connections(), 0);
        QVERIFY(stagingFolders().isEmpty());
    }

    void bundledManifestNamesTheReleaseWithoutDigests()
    {
        const auto manifest = ModelDownloader::Manifest::bundled();
        QVERIFY(manifest);
        QCOMPARE(manifest->imageEncoder.name, u"ImageEncoder.onnx.zip"_s);
        QCOMPARE(manifest->textEncoder.name, u"TextEncoder.onnx.zip"_s);
        QCOMPARE(manifest->tokenizer.name, u"tokenizer.zip"_s);
        // With an empty digest install() stops with noChecksum, as the test above shows. Once
        // digests are added to the bundled manifest, this expectation has to change.
        QVERIFY(manifest->imageEncoder.sha256.isEmpty());
    }
};

LUMVARDE_TEST(ModelDownloaderTest)
#include "ModelDownloaderTest.moc"
