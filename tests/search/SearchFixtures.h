/*
 * Makes the material for the search tests: plain-coloured clips rendered with ffmpeg, and the tiny
 * model from the folder the build names in TINY_MODEL_DIR. The model comes in several forms, from
 * its bare spec to a loaded embedder or an install on disk. tinyManifest() and installTiny()
 * belong together: the downloader finds the folder that one lays out by the spec that the other
 * carries, with no download.
 */
#pragma once

#include "TestSupport.h"

#include "search/FrameSampler.h"
#include "search/ModelDownloader.h"
#include "search/VisualEmbedder.h"

#include <QDir>

#include <QFile>
#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

// Media and the tiny model for the visual-search tests.
namespace lumvarde::test::search {

using namespace lumvarde::search;

using namespace Qt::StringLiterals;

// One coloured clip: `colours` of `secondsEach` seconds in turn, 25 frames a second, `size` big.
inline QString makeColourClip(const QString &dir, const QString &name, const QStringList &colours,
                              double secondsEach, const QString &size = u"320x180"_s)
{
    // -nostdin keeps ffmpeg from waiting for a key, and -y lets it replace an existing file
    // without asking.
    QStringList arguments{u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s};
    QString inputs;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        arguments << u"-f"_s << u"lavfi"_s << u"-i"_s
                  << u"color=c=%1:s=%2:r=25:d=%3"_s.arg(colours[i], size, QString::number(secondsEach));
        // Collects the video stream labels for the filter. Two colours give
        // "[0:v][1:v]concat=n=2:v=1:a=0": two inputs, one video stream, no audio.
        inputs += u"[%1:v]"_s.arg(i);
    }
    arguments << u"-filter_complex"_s << inputs + u"concat=n=%1:v=1:a=0"_s.arg(colours.size()) << u"-c:v"_s
              << u"libx264"_s << u"-preset"_s << u"ultrafast"_s << u"-pix_fmt"_s << u"yuv420p"_s
              << u"file:"_s + dir + u'/' + name;
    // An empty path means ffmpeg failed. The "file:" prefix above keeps a path with a colon from
    // being read as a protocol.
    return runTool(u"ffmpeg"_s, arguments) == 0 ? dir + u'/' + name : QString();
}

// The red-then-blue 20-second clip most tests share.
inline QString makeRedBlueClip(const QString &dir)
{
    // Red fills 0 to 10 s and blue 10 to 20 s, so callers pass 20 as the duration.
    return makeColourClip(dir, u"redblue.mp4"_s, {u"red"_s, u"blue"_s}, 10);
}

inline QString tinyModelDir()
{
    return QStringLiteral(TINY_MODEL_DIR);
}

// An unreadable file or a rejected spec gives a default Spec, so a wrong model folder shows up as
// failed comparisons later on. Text that is not JSON throws.
inline VisualEmbedder::Spec tinySpec()
{
    QFile file(tinyModelDir() + u"/spec.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return VisualEmbedder::Spec::fromJson(nlohmann::json::parse(file.readAll().toStdString()))
        .value_or(VisualEmbedder::Spec{});
}

// The image encoder can be swapped for a faulty one from the same folder, while spec, tokenizer
// and text encoder stay good.
inline std::shared_ptr<const VisualEmbedder>
tinyEmbedder(const QString &imageEncoder = u"image_encoder.onnx"_s)
{
    const VisualEmbedder::Spec spec = tinySpec();
    auto tokenizer =
        std::make_shared<const TextTokenizer>(tinyModelDir() + u"/tokenizer"_s, spec.contextLength);
    return std::make_shared<const VisualEmbedder>(spec, tinyModelDir() + u'/' + imageEncoder,
                                                  tinyModelDir() + u"/text_encoder.onnx"_s, tokenizer);
}

// Every frame the sampler passes on, or the first `limit` of them.
inline QCoro::Task<std::vector<FrameSampler::Frame>>
collectFrames(QString path, double duration, FrameSampler::Options options, int limit = -1)
{
    // The parameters are taken by value because a coroutine can resume after its caller's
    // arguments are gone.
    std::vector<FrameSampler::Frame> frames;
    QCoro::AsyncGenerator<FrameSampler::Frame> generator = FrameSampler::frames(path, duration, options);
    for (auto it = co_await generator.begin(); it != generator.end(); co_await ++it) {
        frames.push_back(*it);
        // A negative limit means no limit. Leaving the loop drops the generator where it is
        // suspended, so the rest of the clip is not sampled.
        if (limit >= 0 && int(frames.size()) >= limit)
            break;
    }
    co_return frames;
}

// Has no digests, so it serves to recognise an existing install but not to download one. The equal
// weights give each archive a third of the progress.
inline ::lumvarde::search::ModelDownloader::Manifest tinyManifest()
{
    ::lumvarde::search::ModelDownloader::Manifest manifest;
    manifest.spec = tinySpec();
    manifest.imageEncoder = {u"ImageEncoder.onnx.zip"_s, {}, 1};
    manifest.textEncoder = {u"TextEncoder.onnx.zip"_s, {}, 1};
    manifest.tokenizer = {u"tokenizer.zip"_s, {}, 1};
    return manifest;
}

// The tiny model laid out as an install in `models`.
inline void installTiny(const QString &models, const QString &textEncoder = u"text_encoder.onnx"_s)
{
    // This name must be the one the downloader derives from the spec, or the install is not
    // recognised.
    const QString folder = models + u"/tiny-mean-colour-v1"_s;
    QDir().mkpath(folder + u"/tokenizer"_s);
    QFile::copy(tinyModelDir() + u"/image_encoder.onnx"_s, folder + u"/image_encoder.onnx"_s);
    // The target name is fixed whichever encoder is copied. QFile::copy() does not overwrite, so a
    // second call for the same folder keeps the first encoder.
    QFile::copy(tinyModelDir() + u'/' + textEncoder, folder + u"/text_encoder.onnx"_s);
    QFile::copy(tinyModelDir() + u"/tokenizer/spiece.model"_s, folder + u"/tokenizer/spiece.model"_s);
}

} // namespace lumvarde::test::search
