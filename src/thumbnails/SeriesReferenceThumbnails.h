#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace lumvarde::thumbnails {

// The thumbnails of the channel's last published episodes, shown while the user picks a new one so
// that it does not repeat a composition. The episodes and their video ids come from the series
// file's "episodes" array; one picture per video id, "<video id>.jpg", is looked for in the
// engine checkout's docs/brand/thumbs (when the engine folder is an absolute path) and then in our
// own cache under the application's data folder. Only load() fetches a missing picture from the
// video platform's public thumbnail address, and only the video id leaves the computer; fetched
// pictures go into the cache, never into the engine folder (which may be read-only) and never
// relative to the current folder.
//
// Nothing here reports or logs a failure: a series file that cannot be read gives no episodes, and
// an episode whose picture cannot be found, fetched or stored is left out.
namespace SeriesReferenceThumbnails {

struct Reference
{
    int episode = 0;
    QString videoId;
    // The local picture file.
    QString path;
    friend bool operator==(const Reference &, const Reference &) = default;
};

struct PublishedEpisode
{
    int episode = 0;
    QString videoId;
    friend bool operator==(const PublishedEpisode &, const PublishedEpisode &) = default;
};

// Takes an address and returns the body of a successful answer, or nothing. Runs on the GUI
// thread; it may suspend.
using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

// The host of the platform's public thumbnail pictures.
inline constexpr char16_t kThumbnailHost[] = u"i.ytimg.com";
inline constexpr std::chrono::milliseconds kFetchTimeout{15000};
// A bigger answer is no thumbnail.
inline constexpr qsizetype kMaxPictureBytes = 16 * 1024 * 1024;

// The episodes of the series file with a whole "nr" and a non-empty "video_id", highest number
// first (equal numbers in file order), at most `limit`. Reads the file; any thread.
[[nodiscard]] QList<PublishedEpisode> publishedEpisodes(const QString &seriesJSON, int limit);

// Ids of 1 to 64 letters, digits, "_" and "-": anything else could leave the picture folder or
// change the address.
[[nodiscard]] bool isValidVideoId(const QString &videoId);

// https://<host>/vi/<id>/maxresdefault.jpg; invalid for an id that is not valid.
[[nodiscard]] QUrl remoteAddress(const QString &videoId);

// <repoPath>/docs/brand/thumbs when `repoPath` is an absolute path, else empty.
[[nodiscard]] QString engineFolder(const QString &repoPath);
// "reference-thumbnails" in the application's data folder.
[[nodiscard]] QString defaultCacheFolder();

// A GET of the address, ended after kFetchTimeout: the body of a 2xx answer, else nothing.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> fetchOverNetwork(QUrl url);
// The same with another time-out.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> fetchWithin(QUrl url, std::chrono::milliseconds timeout);

// The references, in the order of publishedEpisodes(); pictures missing from both folders are
// fetched one after another, kept only when the body decodes as a picture, and written atomically
// into `cacheFolder`. Never throws. GUI thread; the files are read and written on a worker.
[[nodiscard]] QCoro::Task<QList<Reference>> load(QString seriesJSON, QString repoPath, int limit,
                                                 Fetch fetch = &fetchOverNetwork,
                                                 QString cacheFolder = defaultCacheFolder());
// load() without fetching: only pictures already stored.
[[nodiscard]] QCoro::Task<QList<Reference>> cached(QString seriesJSON, QString repoPath, int limit,
                                                   QString cacheFolder = defaultCacheFolder());

} // namespace SeriesReferenceThumbnails

} // namespace lumvarde::thumbnails
