/*
 * Sends an edit folder's thumbnail record back to the series manifest through the engine.
 * persist() has request() collect the inputs on a worker, asks the run guard once more, then
 * starts the job and waits for its end. request() gives up at the first input that is missing, so
 * the engine starts only with a manifest that is not the bundled one, an episode number and all
 * three files in place.
 */
#include "publish/SeriesRotation.h"

#include "assistant/OutputLanguage.h"
#include "execution/Job.h"
#include "project/ProjectState.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "thumbnails/EpisodeNumber.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace lumvarde::publish {

std::optional<execution::requests::YoutubeAssetsRequest>
SeriesRotation::request(const QString &editDir, const SeriesManifest::Lookup &lookup)
{
    const auto manifest = SeriesManifest::resolve(std::nullopt, lookup);
    if (!manifest || manifest->source == SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    // A path from the environment is taken without looking; a missing file is no reason to write
    // into another one.
    if (!QFileInfo(manifest->path).isFile())
        return std::nullopt;
    const std::optional<int> episode = thumbnails::EpisodeNumber::resolve(editDir, {});
    if (!episode)
        return std::nullopt;
    const support::EditFolder folder(editDir);
    const QString thumbnail = folder.file(support::EditFile::thumbnailRecord);
    const QString edl = folder.cut();
    const QString transcript = folder.cleanTranscript();
    if (!QFileInfo(thumbnail).isFile() || !QFileInfo(edl).isFile() || !QFileInfo(transcript).isFile())
        return std::nullopt;

    execution::requests::YoutubeAssetsRequest request;
    request.edl = edl;
    request.transcript = transcript;
    request.source = project::ProjectState::recordedSourcePath(edl);
    request.series = manifest->path;
    request.episode = episode;
    request.persistRotationFrom = thumbnail;
    request.outputLanguage = assistant::OutputLanguage::resolve(editDir);
    return request;
}

QCoro::Task<> SeriesRotation::persist(execution::EngineClient engine, QString editDir,
                                      SeriesManifest::Lookup lookup, execution::RunGuard alive)
{
    // The manifest, the episode, the cut's source and the transcript's language are files: read
    // them on a worker.
    QFuture<std::optional<execution::requests::YoutubeAssetsRequest>> reading = QtConcurrent::run(
        [editDir = std::move(editDir), lookup = std::move(lookup)] { return request(editDir, lookup); });
    co_await reading;
    // The guard is asked after the files are read and before the engine starts, so a run that
    // ended meanwhile writes nothing. Once the job has started the guard is not asked again: all
    // that follows is logging.
    if (!alive.still())
        co_return;
    // The await above has finished the future, so result() does not block here.
    const std::optional<execution::requests::YoutubeAssetsRequest> writeBack = reading.result();
    if (!writeBack)
        co_return;
    const std::shared_ptr<execution::Job> job = engine.start(writeBack->request());
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(0.25);
    const execution::Job::State ended = co_await std::move(ending);
    // Only a failed job that carries an error is logged; other endings pass without a line,
    // because nothing waits for an answer from persist().
    if (ended.kind() == execution::Job::StateKind::Failed && ended.error())
        qCCritical(Log::engine()) << "series rotation write-back skipped:"
                                  << Log::priv(ended.error()->description());
}

} // namespace lumvarde::publish
