/*
 * Writes the embedding file of a picture or a video, unless the stored header already matches the
 * model and sampler. Both ways fix the key first, then encode, and save only at the end, so a
 * cancellation or error before that point writes nothing. A picture is handled in one worker job.
 * A video uses one job for the key, one for each frame's encoding and one for saving, while the
 * coroutine gathers the results in between.
 */
#include "search/VisualIndexer.h"

#include "search/EmbeddingStore.h"
#include "search/Worker.h"

#include <QImageReader>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::search::VisualIndexer {

namespace {

// The count must be the number of rows saved with this header.
EmbeddingStore::Header headerFor(const VisualEmbedder::Spec &spec, qint64 count)
{
    return EmbeddingStore::Header{spec.model, spec.version, kSamplerVersion, spec.embeddingDim, count};
}

void throwIfCancelled(const support::CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        throw support::OperationCancelled();
}

// The key to save under, or none when the source needs no indexing. Reads a file's attributes and
// header: on a worker.
std::optional<QString> keyIfNeeded(const QString &path, const VisualEmbedder::Spec &spec)
{
    std::optional<QString> key = EmbeddingStore::key(path);
    if (!key)
        return std::nullopt;
    const std::optional<EmbeddingStore::Header> header = EmbeddingStore::header(*key);
    // All three must agree: a file made by model version 2 is out of date for version 3, and its
    // key is returned for a new save.
    if (header && header->model == spec.model && header->modelVersion == spec.version &&
        header->samplerVersion == kSamplerVersion)
        return std::nullopt;
    return key;
}

} // namespace

bool needsIndex(const QString &path, const VisualEmbedder::Spec &spec)
{
    return keyIfNeeded(path, spec).has_value();
}

QImage decodeImage(const QString &path)
{
    QImageReader reader(path);
    // Without this a photo that stores its rotation as metadata would be encoded lying on its
    // side.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A 4000 × 3000 picture becomes 512 × 384; one that already fits is not enlarged.
    if (image.width() > 512 || image.height() > 512)
        image = image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<> indexImage(QString path, std::shared_ptr<const VisualEmbedder> model,
                         support::CancellationToken cancellation)
{
    auto saving = search::onWorker([path, model, cancellation] {
        const std::optional<QString> key = keyIfNeeded(path, model->spec());
        if (!key)
            return;
        std::vector<EmbeddingStore::Row> rows;
        std::vector<float> vectors;
        const QImage image = decodeImage(path);
        // A picture that cannot be decoded leaves both lists empty and is still saved, with a
        // count of 0. Its header then matches, so the file is not tried again at every sweep.
        if (!image.isNull()) {
            vectors = model->encodeImage(image);
            rows.push_back(EmbeddingStore::Row{0, 0, 0});
        }
        // Encoding is not interrupted, so a cancellation during it takes effect here, before the
        // file is written.
        throwIfCancelled(cancellation);
        EmbeddingStore::save(headerFor(model->spec(), qint64(rows.size())), rows, vectors, *key);
    });
    auto saved = co_await saving;
    saved.take();
}

QCoro::Task<> index(QString path, double duration, std::shared_ptr<const VisualEmbedder> model,
                    FrameSampler::Options options, Progress progress, support::CancellationToken cancellation)
{
    auto checking = search::onWorker([path, spec = model->spec()] { return keyIfNeeded(path, spec); });
    auto checked = co_await checking;
    const std::optional<QString> key = checked.take();
    if (!key)
        co_return;
    throwIfCancelled(cancellation);

    std::vector<float> vectors;
    std::vector<double> times;
    std::vector<double> shotStarts;
    std::vector<size_t> shotOfFrame;
    double reported = 0;
    {
        // The block ends the generator's life before the rows are built and saved.
        QCoro::AsyncGenerator<FrameSampler::Frame> frames = FrameSampler::frames(path, duration, options);
        for (auto it = co_await frames.begin(); it != frames.end(); co_await ++it) {
            throwIfCancelled(cancellation);
            const FrameSampler::Frame frame = *it;
            // The first shot is made to start at 0 even if its first frame is sampled at 0.4
            // seconds, so the opening of the video belongs to a shot.
            if (frame.isNewShot)
                shotStarts.push_back(shotStarts.empty() ? 0.0 : frame.time);
            // A frame before any shot start cannot come from the sampler; it belongs to the first shot.
            if (shotStarts.empty())
                shotStarts.push_back(0.0);
            // Each encoding is awaited before the next frame is requested. Vectors, times and shot
            // numbers therefore grow in frame order, and entry i of each belongs to the same
            // frame.
            auto encoding =
                search::onWorker([model, image = frame.image] { return model->encodeImage(image); });
            auto encoded = co_await encoding;
            const std::vector<float> vector = encoded.take();
            throwIfCancelled(cancellation);
            vectors.insert(vectors.end(), vector.begin(), vector.end());
            times.push_back(frame.time);
            // Only the shot's number is kept, because its end is unknown until the next shot
            // starts.
            shotOfFrame.push_back(shotStarts.size() - 1);
            if (duration > 0 && progress) {
                // With a duration of 10, frames at 4 and 12 seconds report 0.4 and 1; a frame
                // earlier than the last one repeats the highest value so far.
                reported = qMax(reported, qMin(frame.time / duration, 1.0));
                progress(reported);
            }
        }
    }
    throwIfCancelled(cancellation);

    std::vector<EmbeddingStore::Row> rows;
    rows.reserve(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        const size_t shot = shotOfFrame[i];
        // A shot ends where the next begins, and the last one ends with the video: for starts 0
        // and 4.2 and a duration of 10, a frame at 5 is stored with the bounds 4.2 and 10.
        const double end = shot + 1 < shotStarts.size() ? shotStarts[shot + 1] : duration;
        rows.push_back(EmbeddingStore::Row{times[i], shotStarts[shot], end});
    }
    // The header must be captured first: captures are initialised in order, and once rows has been
    // moved from, its size would give a count of 0.
    auto saving = search::onWorker([header = headerFor(model->spec(), qint64(rows.size())),
                                    rows = std::move(rows), vectors = std::move(vectors),
                                    key = *key] { EmbeddingStore::save(header, rows, vectors, key); });
    auto saved = co_await saving;
    saved.take();
}

} // namespace lumvarde::search::VisualIndexer
