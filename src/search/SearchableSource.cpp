/*
 * Describes one media file by its path: the suffix alone decides between picture and video, and a
 * video also costs one ffprobe run. The probe hands its failures back as a length of 0 with a
 * reason, not as exceptions. The make function then logs that reason and returns the source
 * anyway.
 */
#include "search/SearchableSource.h"

#include "execution/MediaDuration.h"
#include "execution/Subprocess.h"
#include "search/MediaTools.h"
#include "support/Log.h"

#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {

// Only the last suffix counts, in lower case: "A.JPEG" matches as "jpeg", while "a.png.mp4" is
// taken as "mp4" and so as a video, as is a name with no suffix.
bool isStillImage(const QString &path)
{
    static const QStringList extensions{u"png"_s, u"jpg"_s,  u"jpeg"_s, u"heic"_s, u"heif"_s,
                                        u"gif"_s, u"tiff"_s, u"tif"_s,  u"bmp"_s,  u"webp"_s};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// The duration, or the reason it could not be read.
QCoro::Task<std::pair<double, QString>> probeDuration(QString path)
{
    const QString ffprobe = MediaTools::ffprobe();
    if (ffprobe.isEmpty())
        co_return std::pair{0.0, u"ffprobe is not installed"_s};
    try {
        QCoro::Task<execution::SubprocessResult> running =
            runSubprocess(execution::MediaDuration::durationRequest(ffprobe, path, 30));
        const execution::SubprocessResult result = co_await std::move(running);
        // The reason must not be empty here, because make reads an empty one as success; a blank
        // error output is therefore replaced by the exit code.
        if (result.exitCode != 0) {
            const QString reason = result.stderrTail.trimmed();
            co_return std::pair{0.0,
                                reason.isEmpty() ? u"ffprobe ended with %1"_s.arg(result.exitCode) : reason};
        }
        // "N/A" and the like: the file was read, its length is unknown.
        co_return std::pair{execution::MediaDuration::durationFromOutput(result.stdout).value_or(0.0),
                            QString()};
    } catch (const execution::SubprocessError &error) {
        co_return std::pair{0.0, error.description()};
    }
}

} // namespace

QCoro::Task<SearchableSource> SearchableSource::make(QString path, bool hasAudio)
{
    // The path doubles as the id, so two sources made from the same path share one id.
    SearchableSource source{path, path, SearchAssetKind::image, 0, false, hasAudio};
    if (isStillImage(path))
        co_return source;
    source.kind = SearchAssetKind::video;
    QCoro::Task<std::pair<double, QString>> probing = probeDuration(path);
    const auto [seconds, failure] = co_await std::move(probing);
    if (!failure.isEmpty()) {
        qCCritical(Log::search).noquote() << u"SearchableSource duration probe failed for %1: %2"_s.arg(
            Log::priv(QFileInfo(path).fileName()), Log::priv(failure));
    }
    source.duration = seconds;
    co_return source;
}

} // namespace lumvarde::search
