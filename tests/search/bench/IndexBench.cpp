// Measures visual indexing of a generated recording beside ffmpeg's own decoding of the same file.
//
//     build/bin/bench_visual_index [--minutes 10] [--model <folder>] [--keep]
//
// The recording is 1280x720 at 30 fps, H.264, with a hard cut every 7 seconds. Printed: the
// decoding floor (ffmpeg decoding the whole file to nothing), the sampler alone (decoding once and
// passing frames), and the whole indexing (sampler, image encoder, file), each in seconds, as
// times realtime (seconds of footage per second) and as a ratio to the floor. The model defaults
// to the tiny one made at the release's sizes (256-pixel input, 768 values), so the networks
// themselves cost next to nothing here. Not a test: nothing is asserted.

#include "execution/Subprocess.h"
#include "search/EmbeddingStore.h"
#include "search/FrameSampler.h"
#include "search/VisualIndexer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::search;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<int> run(QString program, QStringList arguments)
{
    SubprocessRequest request;
    request.executablePath = program;
    request.argv = arguments;
    request.stdoutMode = SubprocessStdoutMode::discard;
    request.timeoutSeconds = 3600;
    QCoro::Task<SubprocessResult> running = runSubprocess(std::move(request));
    const SubprocessResult result = co_await std::move(running);
    if (result.exitCode != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(result.stderrTail));
    co_return result.exitCode;
}

QCoro::Task<int> sampleAll(QString clip, double seconds)
{
    int count = 0;
    QCoro::AsyncGenerator<FrameSampler::Frame> frames = FrameSampler::frames(clip, seconds, {});
    for (auto it = co_await frames.begin(); it != frames.end(); co_await ++it)
        ++count;
    co_return count;
}

void report(const char *what, double took, double seconds, double floor)
{
    std::printf("%-26s %8.2f s  %8.1f x realtime  %6.2f x the floor's time\n", what, took, seconds / took,
                took / floor);
}

QCoro::Task<int> measure(double minutes, QString modelDir, QString workDir)
{
    const double seconds = minutes * 60.0;
    const QString clip = workDir + u"/recording.mp4"_s;
    const QString model = modelDir.isEmpty() ? workDir + u"/model"_s : modelDir;
    if (modelDir.isEmpty()) {
        QCoro::Task<int> making =
            run(u"/usr/bin/python3"_s,
                {QStringLiteral(LUMVARDE_SOURCE_DIR) + u"/tests/search/make_tiny_model.py"_s, model,
                 u"--image-size"_s, u"256"_s, u"--dim"_s, u"768"_s});
        if (co_await std::move(making) != 0)
            co_return 1;
    }
    // The picture turns brighter or darker every 7 seconds: a hard cut the sampler sees as a new shot.
    const QString source =
        u"testsrc2=size=1280x720:rate=30,eq=brightness='0.5*mod(floor(t/7),2)-0.25':eval=frame"_s;
    QCoro::Task<int> making = run(u"ffmpeg"_s, {u"-hide_banner"_s,
                                                u"-nostdin"_s,
                                                u"-v"_s,
                                                u"error"_s,
                                                u"-y"_s,
                                                u"-f"_s,
                                                u"lavfi"_s,
                                                u"-i"_s,
                                                source,
                                                u"-t"_s,
                                                QString::number(seconds),
                                                u"-c:v"_s,
                                                u"libx264"_s,
                                                u"-preset"_s,
                                                u"veryfast"_s,
                                                u"-g"_s,
                                                u"60"_s,
                                                u"-pix_fmt"_s,
                                                u"yuv420p"_s,
                                                clip});
    if (co_await std::move(making) != 0)
        co_return 1;

    QFile specFile(model + u"/spec.json"_s);
    if (!specFile.open(QIODevice::ReadOnly))
        co_return 1;
    const auto spec = VisualEmbedder::Spec::fromJson(nlohmann::json::parse(specFile.readAll().toStdString()));
    if (!spec)
        co_return 1;
    auto tokenizer = std::make_shared<const TextTokenizer>(model + u"/tokenizer"_s, spec->contextLength);
    auto embedder = std::make_shared<const VisualEmbedder>(*spec, model + u"/ImageEncoder.onnx"_s,
                                                           model + u"/TextEncoder.onnx"_s, tokenizer);

    std::printf("%.1f minutes of 1280x720 30 fps H.264; model %s (%d px, %d values)\n", minutes,
                qPrintable(spec->model), spec->imageSize, spec->embeddingDim);
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<int> decoding = run(u"ffmpeg"_s, {u"-hide_banner"_s, u"-nostdin"_s, u"-v"_s, u"error"_s,
                                                  u"-i"_s, clip, u"-f"_s, u"null"_s, u"-"_s});
    if (co_await std::move(decoding) != 0)
        co_return 1;
    const double floor = double(timer.nsecsElapsed()) / 1e9;
    report("ffmpeg decoding (floor)", floor, seconds, floor);

    timer.restart();
    QCoro::Task<int> sampling = sampleAll(clip, seconds);
    const int frames = co_await std::move(sampling);
    report("sampler alone", double(timer.nsecsElapsed()) / 1e9, seconds, floor);

    timer.restart();
    QCoro::Task<> indexing = VisualIndexer::index(clip, seconds, embedder, {});
    co_await std::move(indexing);
    report("indexing", double(timer.nsecsElapsed()) / 1e9, seconds, floor);
    std::printf("%d frames passed on\n", frames);
    co_return 0;
}

QCoro::Task<int> bench(double minutes, QString modelDir, QString workDir)
{
    try {
        QCoro::Task<int> measuring = measure(minutes, modelDir, workDir);
        co_return co_await std::move(measuring);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
    }
    co_return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"minutes"_s, u"Length of the recording."_s, u"minutes"_s, u"10"_s});
    parser.addOption({u"model"_s, u"A model folder (spec.json, ImageEncoder.onnx, ...)."_s, u"folder"_s});
    parser.addOption({u"keep"_s, u"Keep the work folder."_s});
    parser.process(app);

    QTemporaryDir work;
    work.setAutoRemove(!parser.isSet(u"keep"_s));
    // The index goes to a cache folder of its own, never the user's.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.path() + u"/cache"_s));
    if (parser.isSet(u"keep"_s))
        std::printf("work folder: %s\n", qPrintable(work.path()));

    int status = 1;
    QCoro::Task<int> task =
        bench(parser.value(u"minutes"_s).toDouble(), parser.value(u"model"_s), work.path());
    task.then([&](int result) {
        status = result;
        app.quit();
    });
    app.exec();
    return status;
}
