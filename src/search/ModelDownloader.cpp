/*
 * Fetches a model release as three zip archives, one after another, and turns them into an
 * installed folder. For one archive, install() waits on download(), which streams the reply to a
 * staging file on this object's thread, then hands the file to a pool thread for verify(),
 * unpack() and, for the encoders, loadCheck(). Failures travel as DownloadError, and message()
 * turns its kind into user text. The unpacked paths are collected by index and moved into a new
 * folder once the third archive has passed, so the existing install stays untouched until the
 * final renames. installed() decides by file presence both whether work is needed and whether it
 * succeeded.
 */
#include "search/ModelDownloader.h"

#include "execution/Run.h"
#include "support/JsonRead.h"
#include "support/Paths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>

#include <fcntl.h>
#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {

// These names are the on-disk layout. installed(), expectedFiles() and install() share them, so
// changing one makes releases already on disk look absent.
const QString imageEncoderFile = u"image_encoder.onnx"_s;
const QString textEncoderFile = u"text_encoder.onnx"_s;
const QString tokenizerFolder = u"tokenizer"_s;
const QString tokenizerFile = u"spiece.model"_s;

using Kind = ModelDownloader::DownloadError::Kind;

// Accepts exactly 64 lower-case hex digits. Upper case is refused because verify() compares with
// the output of toHex(), which is lower case: a digest with "A" in it could not match even for an
// intact file.
bool isDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Removes a folder when it goes out of scope, whatever way the install leaves.
struct FolderRemover
{
    QString path;
    ~FolderRemover()
    {
        // An empty path means there is nothing to remove; install() clears the path of the new
        // folder once it has become the install folder.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Parses the model and drops it again, to find out before the swap whether OpenCV can read it. An
// empty net and a thrown cv::Exception are reported alike, as loadFailed with the bare file name.
void loadCheck(const QString &path)
{
    try {
        const cv::dnn::Net net = cv::dnn::readNetFromONNX(QFile::encodeName(path).toStdString());
        if (net.empty())
            throw ModelDownloader::DownloadError(Kind::loadFailed, QFileInfo(path).fileName());
    } catch (const cv::Exception &) {
        throw ModelDownloader::DownloadError(Kind::loadFailed, QFileInfo(path).fileName());
    }
}

} // namespace

std::optional<ModelDownloader::Manifest> ModelDownloader::Manifest::fromJson(const nlohmann::json &json)
{
    // The spec is read from the same top-level object that also holds "files".
    const auto spec = VisualEmbedder::Spec::fromJson(json);
    if (!spec)
        return std::nullopt;
    const auto files = json.find("files");
    if (files == json.end() || !files->is_object())
        return std::nullopt;
    // Looks up one entry of "files". A size of 0 is accepted and merely gives that file no weight
    // in the progress; a negative one would distort the total, so it is refused.
    const auto file = [&](const char *key) -> std::optional<File> {
        const auto it = files->find(key);
        if (it == files->end() || !it->is_object())
            return std::nullopt;
        const auto name = it->find("name");
        const auto sha = it->find("sha256");
        const auto bytes = it->find("bytes");
        // Types are tested before get(), which throws on a mismatch; this way a malformed manifest
        // gives none instead of an exception.
        if (name == it->end() || !name->is_string() || sha == it->end() || !sha->is_string() ||
            bytes == it->end() || !bytes->is_number_integer() || bytes->get<qint64>() < 0)
            return std::nullopt;
        return File{QString::fromStdString(name->get<std::string>()),
                    QString::fromStdString(sha->get<std::string>()), bytes->get<qint64>()};
    };
    auto image = file("imageEncoder");
    auto text = file("textEncoder");
    auto tokenizer = file("tokenizer");
    if (!image || !text || !tokenizer)
        return std::nullopt;
    return Manifest{*spec, *image, *text, *tokenizer};
}

std::optional<ModelDownloader::Manifest> ModelDownloader::Manifest::bundled()
{
    // A resource that cannot be opened gives none, the same answer as for a manifest with missing
    // keys.
    QFile file(support::paths::resourcesDir() + u"/models/visual-search.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto json = support::jsonread::parseOrDiscard(file.readAll().toStdString());
    return fromJson(json);
}

QString ModelDownloader::DownloadError::message() const
{
    // The switch has no default, so a compiler that checks enum switches can point out a Kind
    // added without a text. The empty string at the end is for a value outside the enum.
    switch (m_kind) {
    case Kind::noChecksum:
        return u"This build names no checksum for the search model: nothing was downloaded."_s;
    case Kind::refusedAddress:
        return u"The search model may only be downloaded from the model hub (refused: %1)."_s.arg(m_detail);
    case Kind::httpError:
        // The status goes in first and the name last, so a percent sign in the name is not taken
        // for a placeholder. Status 404 for "a.zip" reads: The server answered 404 for “a.zip”.
        return u"The server answered %1 for “%2”."_s.arg(m_status).arg(m_detail);
    case Kind::transport:
        return u"The search model could not be downloaded: %1"_s.arg(m_detail);
    case Kind::checksumMismatch:
        return u"“%1” did not arrive intact (its checksum differs)."_s.arg(m_detail);
    case Kind::unsafeEntry:
        return u"“%1” holds an entry that would be written outside its folder; it was not unpacked."_s.arg(
            m_detail);
    case Kind::unzipFailed:
        return u"The search model could not be unpacked (%1)."_s.arg(m_detail);
    case Kind::missingPackage:
        return u"“%1” does not hold exactly one model."_s.arg(m_detail);
    case Kind::loadFailed:
        return u"The downloaded model “%1” does not load."_s.arg(m_detail);
    case Kind::fileSystem:
        return u"The search model could not be written: %1"_s.arg(m_detail);
    }
    return {};
}

QString ModelDownloader::defaultModelsDir()
{
    // A variable that is unset and one that is set but empty both read as empty here and fall
    // through to the default. cleanPath() drops a trailing slash, as installFolder() adds its own.
    const QString overridden = qEnvironmentVariable("LUMVARDE_MODELS_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return support::paths::appDataDir() + u"/Models"_s;
}

ModelDownloader::ModelDownloader(QString modelsDir, ModelDownloadGuard guard, QObject *parent)
    : QObject(parent), m_modelsDir(std::move(modelsDir)), m_guard(std::move(guard)),
      m_network(new QNetworkAccessManager(this))
{
    // With this policy a redirect waits until redirectAllowed() is emitted, which download() does
    // after the guard has accepted the target. A policy that follows redirects by itself would get
    // past that check.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    m_network->setTransferTimeout(60'000);
}

ModelDownloader::~ModelDownloader() = default;

void ModelDownloader::setTransferTimeout(std::chrono::milliseconds timeout)
{
    // Applies to requests started afterwards. Qt takes zero as no timeout.
    m_network->setTransferTimeout(int(timeout.count()));
}

QString ModelDownloader::installFolder(const Manifest &manifest) const
{
    // Model "abc" in version 3 gives "<models folder>/abc-v3". Another version gets a folder of
    // its own, so install() replaces a folder of the same model and version and leaves other
    // versions on disk.
    return m_modelsDir + u'/' + manifest.spec.model + u"-v"_s + QString::number(manifest.spec.version);
}

QStringList ModelDownloader::expectedFiles()
{
    return {imageEncoderFile, textEncoderFile, tokenizerFolder + u'/' + tokenizerFile};
}

// Goes by the presence of the three model files and does not read them. spec.json is not required,
// so a folder filled by hand with expectedFiles() counts as installed; the returned spec is the
// manifest's, not one read from disk.
std::optional<ModelDownloader::InstalledModel> ModelDownloader::installed(const Manifest &manifest) const
{
    const QString folder = installFolder(manifest);
    const QString image = folder + u'/' + imageEncoderFile;
    const QString text = folder + u'/' + textEncoderFile;
    const QString tokenizer = folder + u'/' + tokenizerFolder;
    if (!QFileInfo(image).isFile() || !QFileInfo(text).isFile() ||
        !QFileInfo(tokenizer + u'/' + tokenizerFile).isFile())
        return std::nullopt;
    return InstalledModel{image, text, tokenizer, manifest.spec};
}

void ModelDownloader::verify(const QString &path, const QString &sha256)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DownloadError(Kind::fileSystem, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (true) {
        // Hashing in chunks keeps memory use flat whatever the size of the archive.
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // read() returns an empty array at the end of the file and on an error alike, so the loop
    // cannot tell them apart. Without this test a read error would be reported as a checksum
    // mismatch.
    if (file.error() != QFile::NoError)
        throw DownloadError(Kind::fileSystem, file.errorString());
    if (QString::fromLatin1(hash.result().toHex()) != sha256)
        throw DownloadError(Kind::checksumMismatch, QFileInfo(path).fileName());
}

// Works in two stages: it writes the entries below a folder of their own, then looks at what lies
// at the top of that folder. Entries written before a failure stay there; during an install they
// go away with the staging folder.
QString ModelDownloader::unpack(const QString &archivePath, const QString &folder)
{
    const QString name = QFileInfo(archivePath).fileName();
    // "a.zip" unpacks into "a-extracted". A folder per archive keeps the three archives of a
    // release apart in the shared staging folder, which the count of top-level entries below
    // depends on.
    const QString target = folder + u'/' + QFileInfo(archivePath).completeBaseName() + u"-extracted"_s;
    if (!QDir().mkpath(target))
        throw DownloadError(Kind::fileSystem, target);

    // The deleter closes the reader on the throwing paths too.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    // Zip is the one format enabled, so a file of another kind ends as unzipFailed.
    archive_read_support_format_zip(reader.get());
    archive_read_support_filter_none(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        throw DownloadError(Kind::unzipFailed, name);

    archive_entry *entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still leaves a usable entry, so it passes; the other results do not.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw DownloadError(Kind::unzipFailed, name);
        // The UTF-8 name is null when libarchive cannot convert it, and then the raw name is used.
        // If that is null as well, the path is empty and is refused below.
        const QString path =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        const auto type = archive_entry_filetype(entry);
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        // Checked before anything is created for the entry. ".." counts as a whole path part:
        // "a/../b" is refused, "a..b" is not. Only regular files and folders pass; a symbolic link
        // has another type, so no later entry can be written through one.
        if (path.isEmpty() || path.startsWith(u'/') || parts.contains(u".."_s) || parts.isEmpty() ||
            archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
            throw DownloadError(Kind::unsafeEntry, name);
        // Joining the parts again also removes doubled slashes: "a//b" becomes "a/b".
        const QString out = target + u'/' + parts.join(u'/');
        if (type == AE_IFDIR) {
            if (!QDir().mkpath(out))
                throw DownloadError(Kind::fileSystem, out);
            continue;
        }
        // A zip may list "dir/file" without an entry for "dir", so the parent is made here. If
        // that fails, the open below fails and reports it.
        QDir().mkpath(QFileInfo(out).absolutePath());
        QFile file(out);
        // NewOnly makes a name that occurs twice in the archive an error instead of letting the
        // second entry overwrite the first.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw DownloadError(Kind::fileSystem, file.errorString());
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            // Stricter than for headers: a warning about the data also ends the unpacking.
            if (read != ARCHIVE_OK)
                throw DownloadError(Kind::unzipFailed, name);
            // Blocks come with their own offset and may leave gaps, so the position is set for
            // each block instead of appending.
            if (!file.seek(offset) ||
                file.write(static_cast<const char *>(block), qint64(size)) != qint64(size))
                throw DownloadError(Kind::fileSystem, file.errorString());
        }
    }

    const QStringList entries = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QStringList visible;
    for (const QString &entryName : entries) {
        if (!entryName.startsWith(u'.'))
            visible << entryName;
    }
    // Names starting with a dot do not count. "model.onnx" beside ".info" passes; "model.onnx"
    // beside "readme.txt", or an archive with nothing visible, does not.
    if (visible.size() != 1)
        throw DownloadError(Kind::missingPackage, name);
    return target + u'/' + visible.first();
}

// Streams one URL into `folder` and returns the path of the file, named after the last part of the
// URL. It checks neither size nor digest; install() passes the path to verify() before using it.
QCoro::Task<QString> ModelDownloader::download(QUrl url, QString folder, Progress progress)
{
    // Comes before the file is created and the request is sent. Later hops are checked in the
    // redirected handler.
    if (const auto refused = m_guard.refusal(url))
        throw DownloadError(Kind::refusedAddress, *refused);
    const QString name = url.fileName();
    const QString path = folder + u'/' + name;
    auto file = std::make_shared<QFile>(path);
    // NewOnly: the archives of one release share the folder, so two manifest files with the same
    // name fail here instead of one replacing the other.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DownloadError(Kind::fileSystem, file->errorString());

    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // The two flags tell the code after the wait why the transfer was aborted. Both handlers end
    // in abort(), which by itself looks the same as a timeout. They are shared because the
    // handlers and this coroutine both use them.
    auto refusedHop = std::make_shared<std::optional<QString>>();
    auto writeFailed = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::redirected, reply, [this, reply, refusedHop](const QUrl &target) {
        if (const auto refused = m_guard.refusal(target)) {
            *refusedHop = *refused;
            // The reason is stored before this call, since abort() can emit finished() before it
            // returns.
            reply->abort();
            return;
        }
        Q_EMIT reply->redirectAllowed();
    });
    // Writes the data as it arrives, so the archive does not pile up in memory.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeFailed] {
        const QByteArray data = reply->readAll();
        if (file->write(data) != data.size()) {
            *writeFailed = true;
            reply->abort();
        }
    });
    // Qt gives a total of -1 when the server names no length. Then nothing is reported during the
    // transfer, and the bar moves when install() finishes the file.
    connect(reply, &QNetworkReply::downloadProgress, reply, [progress](qint64 received, qint64 total) {
        if (progress && total > 0)
            progress(double(received) / double(total));
    });
    co_await qCoro(reply.data()).waitForFinished();
    // Frees the reply on the throwing paths as well. deleteLater() is used because this code may
    // be resumed from within the reply's own finished() signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    if (*refusedHop)
        throw DownloadError(Kind::refusedAddress, **refusedHop);
    if (*writeFailed)
        throw DownloadError(Kind::fileSystem, file->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that no HTTP answer arrived; the error checks below deal with that. An answer
    // such as 404 also sets the reply's error, so it is tested first to keep the number for the
    // message.
    if (status != 0 && (status < 200 || status > 299))
        throw DownloadError(Kind::httpError, name, status);
    // Our own aborts were reported above, so a cancelled transfer is one that went silent.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw DownloadError(Kind::transport, u"no data arrived for too long"_s);
    if (reply->error() != QNetworkReply::NoError)
        throw DownloadError(Kind::transport, reply->errorString());
    // Takes what arrived after the last readyRead.
    file->write(reply->readAll());
    if (!file->flush())
        throw DownloadError(Kind::fileSystem, file->errorString());
    // The caller opens the file again by its path, so the contents must have left Qt's buffer by
    // now.
    file->close();
    co_return path;
}

QCoro::Task<ModelDownloader::InstalledModel> ModelDownloader::install(Manifest manifest, QUrl baseUrl,
                                                                      Progress progress)
{
    // A release that is already present is returned without network access, even if the manifest
    // holds no usable digest.
    if (auto done = installed(manifest))
        co_return *done;
    // The pointers lead into `manifest`, which was taken by value and so lives in the coroutine
    // across its waits. The order matters: the index decides below which archives are encoders and
    // which name each result gets.
    const std::array<const Manifest::File *, 3> files{&manifest.imageEncoder, &manifest.textEncoder,
                                                      &manifest.tokenizer};
    // Without a digest a download could not be trusted, so none is started.
    for (const auto *file : files) {
        if (!isDigest(file->sha256))
            throw DownloadError(Kind::noChecksum, file->name);
    }
    const auto privateDir = support::paths::privateTempDir();
    if (!privateDir)
        throw DownloadError(Kind::fileSystem, u"no private temporary folder"_s);
    // The random part keeps installs running at the same time apart. The remover exists before the
    // folder does, so a folder that was only partly set up is removed too.
    FolderRemover staging{*privateDir + u"/lumvarde-model-"_s +
                          QUuid::createUuid().toString(QUuid::WithoutBraces)};
    if (!support::paths::ensurePrivateDirectory(staging.path))
        throw DownloadError(Kind::fileSystem, staging.path);

    qint64 total = 0;
    for (const auto *file : files)
        total += file->bytes;
    // Weighs files by their size in the manifest. With 60, 30 and 10 bytes, halfway through the
    // second file gives (60 + 0.5 * 30) / 100 = 0.75. A total of 0 reports nothing and avoids the
    // division.
    const auto report = [progress, total](double value) {
        if (progress && total > 0)
            progress(value / double(total));
    };
    // Asked after the waits in the loop: when it says no, the install ends as "cancelled" before
    // m_modelsDir is needed for the target.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    std::array<QString, 3> unpacked;
    qint64 done = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto *file = files[i];
        QUrl url = baseUrl;
        // Works with and without a trailing slash: "/main" and "/main/" both give "/main/a.zip".
        url.setPath(url.path() + (url.path().endsWith(u'/') ? u""_s : u"/"_s) + file->name);
        // `done` is copied, so it stays the sum of the files before this one.
        Progress fileProgress = [report, done, file](double fraction) {
            report(double(done) + fraction * double(file->bytes));
        };
        const QString archive = co_await download(url, staging.path, fileProgress);
        if (!alive.still())
            throw DownloadError(Kind::fileSystem, u"cancelled"_s);
        const QString sha = file->sha256;
        const QString folder = staging.path;
        const bool isEncoder = i < 2;
        // Errors cross the thread as values: a future keeps only its own exception type.
        using Outcome = std::variant<QString, DownloadError>;
        // The lambda works on copies and calls static functions, so it does not touch this object
        // from the pool thread. The digest comes first: an archive that fails it is not opened by
        // the zip reader.
        QFuture<Outcome> work = QtConcurrent::run([archive, sha, folder, isEncoder]() -> Outcome {
            try {
                verify(archive, sha);
                QString entry = unpack(archive, folder);
                if (isEncoder)
                    loadCheck(entry);
                return entry;
            } catch (const DownloadError &error) {
                return error;
            }
        });
        const Outcome outcome = co_await work;
        if (const auto *error = std::get_if<DownloadError>(&outcome))
            throw *error;
        unpacked[i] = std::get<QString>(outcome);
        if (!alive.still())
            throw DownloadError(Kind::fileSystem, u"cancelled"_s);
        done += file->bytes;
        // Repeats the last value if the transfer reported its end, and is the file's first report
        // if the server gave no length.
        report(double(done));
    }

    // Assembled beside the install folder, then swapped in with renames.
    const QString target = installFolder(manifest);
    // Lies in the same parent folder as the target, so the swap is a plain rename and not a copy.
    const QString fresh = target + u".new-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    FolderRemover freshRemover{fresh};
    if (!QDir().mkpath(fresh))
        throw DownloadError(Kind::fileSystem, fresh);
    // Whatever the archives call their entries, the pieces get the names that installed() looks
    // for.
    if (!QFile::rename(unpacked[0], fresh + u'/' + imageEncoderFile) ||
        !QFile::rename(unpacked[1], fresh + u'/' + textEncoderFile) ||
        !QDir().rename(unpacked[2], fresh + u'/' + tokenizerFolder))
        throw DownloadError(Kind::fileSystem, fresh);
    // QSaveFile puts the file in place at commit(); without that call no spec.json would appear.
    QSaveFile spec(fresh + u"/spec.json"_s);
    const std::string json = manifest.spec.toJson().dump();
    if (!spec.open(QIODevice::WriteOnly) ||
        spec.write(json.data(), qint64(json.size())) != qint64(json.size()) || !spec.commit())
        throw DownloadError(Kind::fileSystem, spec.errorString());
    // The tokenizer had no load check, so its content is tested here, before the old folder is
    // moved. This also catches an archive whose single entry was a file and not a folder.
    if (!QFileInfo(fresh + u'/' + tokenizerFolder + u'/' + tokenizerFile).isFile())
        throw DownloadError(Kind::unzipFailed, manifest.tokenizer.name);

    // A rename does not replace a folder with content, so the old one first steps aside under a
    // name of its own.
    const QString old = target + u".old-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Can be true although installed() found nothing, for example when the folder lacks one of its
    // files.
    const bool hadOld = QFileInfo::exists(target);
    if (hadOld && !QDir().rename(target, old))
        throw DownloadError(Kind::fileSystem, target);
    // If the new folder cannot take the name, the old one gets it back before the error is thrown.
    if (!QDir().rename(fresh, target)) {
        if (hadOld)
            QDir().rename(old, target);
        throw DownloadError(Kind::fileSystem, target);
    }
    freshRemover.path.clear();
    // The old release is deleted last, when the new one already has its name.
    if (hadOld)
        QDir(old).removeRecursively();
    auto result = installed(manifest);
    if (!result)
        throw DownloadError(Kind::unzipFailed, target);
    co_return *result;
}

} // namespace lumvarde::search

#include "moc_ModelDownloader.cpp"
