#pragma once

#include "search/FrameSampler.h"
#include "search/VisualEmbedder.h"
#include "support/Cancellation.h"

#include <QImage>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

// Writes the embedding file of one source: every frame the sampler passes on for a video, with the
// shot bounds its new-shot marks give, or the one picture of a still image. A source is indexed
// only when its file is missing or was made by another model or sampler.
//
// The indexing calls are coroutines driven from the GUI thread; decoding, encoding and writing
// run on worker threads, so that thread only waits by awaiting. Failures are thrown and leave any
// earlier file as it was: OperationCancelled, FrameSampler::SamplingError (the caller tries again
// later), VisualEmbedder::ModelError, EmbeddingStore::StoreError.
namespace lumvarde::search::VisualIndexer {

// The sampling the files of this build record; a change re-indexes every source.
inline constexpr qint64 kSamplerVersion = 1;

// False for a source whose attributes cannot be read; true when there is no readable header, or
// it names another model, model version or sampler version. Reads attributes and a header only,
// but reads them: not on the GUI thread.
[[nodiscard]] bool needsIndex(const QString &path, const VisualEmbedder::Spec &spec);

// Reported with the fraction of the video done, 0 to 1, never decreasing.
using Progress = std::function<void(double)>;

[[nodiscard]] QCoro::Task<> indexImage(QString path, std::shared_ptr<const VisualEmbedder> model,
                                       support::CancellationToken cancellation = {});

// A video that was read and has no video stream or yields no frame is saved with no rows, so it is
// not tried again until it changes.
[[nodiscard]] QCoro::Task<> index(QString path, double duration, std::shared_ptr<const VisualEmbedder> model,
                                  FrameSampler::Options options, Progress progress = {},
                                  support::CancellationToken cancellation = {});

// A still image as the indexer sees it: orientation applied, fitted into 512 × 512 from the full
// picture; null when it cannot be decoded.
[[nodiscard]] QImage decodeImage(const QString &path);

} // namespace lumvarde::search::VisualIndexer
