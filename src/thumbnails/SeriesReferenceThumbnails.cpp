/*
 * Turns the episode list of a JSON file into references to picture files on disk, highest episode
 * number first. lookUp() runs on a worker thread: it takes the episodes from publishedEpisodes()
 * and looks for each picture in the engine folder, then in the cache. load() passes on what is
 * already there and fetches the rest one after another into the cache. A failed fetch or store
 * drops only the episode concerned, so the result can be shorter than the limit.
 */
#include "thumbnails/SeriesReferenceThumbnails.h"

#include "support/JsonRead.h"
#include "support/JsonWholeNumber.h"
#include "support/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails::SeriesReferenceThumbnails {

namespace {

// One episode to show and where its picture is or would go.
struct Lookup
{
    PublishedEpisode episode;
    // A file that existed at the time of the lookup; none means the picture would have to be
    // fetched.
    std::optional<QString> stored;
    // Empty when there is no usable cache folder.
    QString cacheFile;
};

// The picture file `name` in `folder`, when it cannot leave the folder.
QString fileInside(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return {};
    // Cleaning resolves any ".." before the parent is compared: "../x.jpg" in "/a/b" becomes
    // "/a/x.jpg", whose parent "/a" is not "/a/b", so the result is empty.
    const QString path = QDir::cleanPath(folder + u'/' + name);
    return QFileInfo(path).absolutePath() == QDir::cleanPath(folder) ? path : QString();
}

QList<Lookup> lookUp(const QString &seriesJSON, const QString &repoPath, int limit,
                     const QString &cacheFolder)
{
    const QString engine = engineFolder(repoPath);
    // A relative cache folder counts as none: cacheFile then stays empty, and load() neither reads
    // from a cache nor fetches.
    const QString cache = QDir::isAbsolutePath(cacheFolder) ? QDir::cleanPath(cacheFolder) : QString();
    QList<Lookup> found;
    for (const PublishedEpisode &episode : publishedEpisodes(seriesJSON, limit)) {
        // The limit has already been applied, so a malformed id still uses up a place: with a
        // limit of 3 and one such id, at most two lookups remain.
        if (!isValidVideoId(episode.videoId))
            continue;
        const QString name = episode.videoId + u".jpg"_s;
        Lookup lookup{episode, std::nullopt, fileInside(cache, name)};
        // The engine folder wins over the cache when both hold the picture.
        if (const QString inEngine = fileInside(engine, name);
            !inEngine.isEmpty() && QFileInfo::exists(inEngine))
            lookup.stored = inEngine;
        else if (!lookup.cacheFile.isEmpty() && QFileInfo::exists(lookup.cacheFile))
            lookup.stored = lookup.cacheFile;
        found.append(lookup);
    }
    return found;
}

// Decodes the whole image rather than trusting a file name or content type, so an error page sent
// with a success status is not stored as a picture.
bool decodesAsPicture(const QByteArray &body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

// Keeps a fetched body that is a picture; true when it is stored.
bool store(const QByteArray &body, const QString &file)
{
    if (!decodesAsPicture(body))
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    return !support::paths::writeFileAtomically(file, body).has_value();
}

} // namespace

// Reads the entries, sorts them by number and only then cuts to the limit: numbers 3, 5, 4 with a
// limit of 2 give 5 and 4, wherever they stand in the file.
QList<PublishedEpisode> publishedEpisodes(const QString &seriesJSON, int limit)
{
    if (limit <= 0)
        return {};
    QFile file(seriesJSON);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const nlohmann::json document = support::jsonread::parseOrDiscard(file.readAll());
    if (!document.is_object())
        return {};
    const auto episodes = document.find("episodes");
    // A single entry that is not an object rejects the whole list, and the find() calls below rely
    // on that. An object with missing or unusable fields is merely skipped.
    if (episodes == document.end() || !episodes->is_array() ||
        !std::all_of(episodes->begin(), episodes->end(),
                     [](const nlohmann::json &e) { return e.is_object(); }))
        return {};
    QList<PublishedEpisode> kept;
    for (const nlohmann::json &entry : *episodes) {
        const auto nr = entry.find("nr");
        const auto id = entry.find("video_id");
        if (nr == entry.end() || id == entry.end() || !id->is_string())
            continue;
        const std::optional<int> number = support::jsonWholeInt(*nr);
        const QString videoId = QString::fromStdString(id->get<std::string>());
        if (!number || videoId.isEmpty())
            continue;
        kept.append({*number, videoId});
    }
    // The stable sort keeps entries with equal numbers in file order, so the limit cuts them
    // predictably.
    std::stable_sort(kept.begin(), kept.end(), [](const PublishedEpisode &a, const PublishedEpisode &b) {
        return a.episode > b.episode;
    });
    if (kept.size() > limit)
        kept.resize(limit);
    return kept;
}

// The allowed characters include neither dot nor slash, so an accepted id can go into a file name
// or an address path as it is.
bool isValidVideoId(const QString &videoId)
{
    // Anchored over the whole text: "$" alone would let a trailing line feed through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{1,64}"_s));
    return pattern.match(videoId).hasMatch();
}

QUrl remoteAddress(const QString &videoId)
{
    // The empty address returned here is not valid, which load() takes as a reason to skip the
    // episode.
    if (!isValidVideoId(videoId))
        return {};
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(QString::fromUtf16(kThumbnailHost));
    url.setPath(u"/vi/"_s + videoId + u"/maxresdefault.jpg"_s);
    return url;
}

QString engineFolder(const QString &repoPath)
{
    // A relative path would be resolved against the working directory, so it gives no engine
    // folder.
    if (repoPath.isEmpty() || !QDir::isAbsolutePath(repoPath))
        return {};
    return QDir::cleanPath(repoPath + u"/docs/brand/thumbs"_s);
}

QString defaultCacheFolder()
{
    return support::paths::appDataDir() + u"/reference-thumbnails"_s;
}

QCoro::Task<std::optional<QByteArray>> fetchOverNetwork(QUrl url)
{
    return fetchWithin(std::move(url), kFetchTimeout);
}

// Gives the body of a 2xx answer of acceptable size, else none. The timeout is applied twice, to a
// stalled transfer and to the request as a whole.
QCoro::Task<std::optional<QByteArray>> fetchWithin(QUrl url, std::chrono::milliseconds timeout)
{
    // The reply resumes this coroutine from inside its own finished signal (an abort emits it at
    // once), so neither it nor its manager may be deleted before control is back in the event loop.
    const auto later = [](QObject *object) { object->deleteLater(); };
    std::unique_ptr<QNetworkAccessManager, decltype(later)> manager(new QNetworkAccessManager, later);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply, decltype(later)> reply(manager->get(request), later);
    // The transfer time-out only catches a stalled answer; this one also ends a slow trickle.
    QTimer::singleShot(timeout, reply.get(), &QNetworkReply::abort);
    co_await reply.get();
    // Without an HTTP answer the attribute is unset and converts to 0, which the range check
    // refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    // Asks for one byte more than allowed, so a body of exactly the maximum passes while a longer
    // one shows itself without being read in full.
    const QByteArray body = reply->read(kMaxPictureBytes + 1);
    if (body.size() > kMaxPictureBytes)
        co_return std::nullopt;
    co_return body;
}

// The parameters are taken by value because the coroutine is suspended while work goes on
// elsewhere, when references to the caller's arguments could have gone stale.
QCoro::Task<QList<Reference>> load(QString seriesJSON, QString repoPath, int limit, Fetch fetch,
                                   QString cacheFolder)
{
    QFuture<QList<Lookup>> looking = QtConcurrent::run(lookUp, seriesJSON, repoPath, limit, cacheFolder);
    const QList<Lookup> lookups = co_await looking;
    QList<Reference> references;
    for (const Lookup &lookup : lookups) {
        const PublishedEpisode &episode = lookup.episode;
        if (lookup.stored) {
            references.append({episode.episode, episode.videoId, *lookup.stored});
            continue;
        }
        // Without a fetch function, as from cached(), or without a place to store the result, a
        // missing picture is left out.
        if (!fetch || lookup.cacheFile.isEmpty())
            continue;
        const QUrl address = remoteAddress(episode.videoId);
        if (!address.isValid())
            continue;
        std::optional<QByteArray> body;
        // The try covers both the call and the wait, so an exception from the supplied fetch costs
        // this one episode and the loop goes on.
        try {
            QCoro::Task<std::optional<QByteArray>> fetching = fetch(address);
            body = co_await std::move(fetching);
        } catch (...) {
            continue;
        }
        if (!body || body->isEmpty())
            continue;
        // Decoding and writing block, so they run on a worker. The reference is added only once
        // the file is stored, so a body that is no picture yields none.
        QFuture<bool> storing = QtConcurrent::run(store, *body, lookup.cacheFile);
        if (co_await storing)
            references.append({episode.episode, episode.videoId, lookup.cacheFile});
    }
    co_return references;
}

// The empty Fetch makes load() skip whatever is not on disk, so this never touches the network.
QCoro::Task<QList<Reference>> cached(QString seriesJSON, QString repoPath, int limit, QString cacheFolder)
{
    return load(std::move(seriesJSON), std::move(repoPath), limit, Fetch(), std::move(cacheFolder));
}

} // namespace lumvarde::thumbnails::SeriesReferenceThumbnails
