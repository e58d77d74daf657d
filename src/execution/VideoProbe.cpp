#include "execution/VideoProbe.h"

#include "execution/MediaDuration.h"
#include "execution/Subprocess.h"
#include "support/Log.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::execution::VideoProbe {

namespace {

// The codec types of the selected streams, one per line; none when ffprobe could not say.
QCoro::Task<std::optional<QStringList>> streamTypes(QString path, QString selection, double timeoutSeconds)
{
    const QString program = MediaDuration::ffprobePath();
    if (program.isEmpty()) {
        qCWarning(Log::app) << "no ffprobe to look at the streams of a file";
        co_return std::nullopt;
    }
    SubprocessRequest request;
    request.executablePath = program;
    // The file goes in as a URL so that no name is ever read as an option or a protocol.
    request.argv = {u"-v"_s,   u"error"_s,         u"-select_streams"_s,
                    selection, u"-show_entries"_s, u"stream=codec_type"_s,
                    u"-of"_s,  u"csv=p=0"_s,       u"file:"_s + QFileInfo(path).absoluteFilePath()};
    request.timeoutSeconds = timeoutSeconds;
    request.background = true;
    try {
        QCoro::Task<SubprocessResult> running = runSubprocess(std::move(request));
        const SubprocessResult result = co_await std::move(running);
        if (result.exitCode != 0)
            co_return std::nullopt;
        co_return result.stdout.split(u'\n', Qt::SkipEmptyParts);
    } catch (const SubprocessError &error) {
        qCWarning(Log::app) << "ffprobe could not look at a file:" << error.description();
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<bool> hasVideoStream(QString path, double timeoutSeconds)
{
    // "V": video streams other than attached pictures.
    QCoro::Task<std::optional<QStringList>> probing = streamTypes(std::move(path), u"V"_s, timeoutSeconds);
    const std::optional<QStringList> types = co_await std::move(probing);
    co_return types && types->contains(u"video"_s);
}

QCoro::Task<bool> lacksAudioStream(QString path, double timeoutSeconds)
{
    QCoro::Task<std::optional<QStringList>> probing = streamTypes(std::move(path), u"a"_s, timeoutSeconds);
    const std::optional<QStringList> types = co_await std::move(probing);
    co_return types && !types->contains(u"audio"_s);
}

} // namespace lumvarde::execution::VideoProbe
