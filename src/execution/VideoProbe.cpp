#include "execution/VideoProbe.h"

#include "execution/MediaDuration.h"
#include "execution/Subprocess.h"
#include "support/Log.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::VideoProbe {

QCoro::Task<bool> hasVideoStream(QString path, double timeoutSeconds)
{
    const QString program = MediaDuration::ffprobePath();
    if (program.isEmpty()) {
        qCWarning(Log::app) << "no ffprobe to tell whether a file is a video";
        co_return false;
    }
    SubprocessRequest request;
    request.executablePath = program;
    // "V": video streams other than attached pictures. The file goes in as a URL so that no name
    // is ever read as an option or a protocol.
    request.argv = {u"-v"_s,  u"error"_s,         u"-select_streams"_s,
                    u"V"_s,   u"-show_entries"_s, u"stream=codec_type"_s,
                    u"-of"_s, u"csv=p=0"_s,       u"file:"_s + QFileInfo(path).absoluteFilePath()};
    request.timeoutSeconds = timeoutSeconds;
    try {
        QCoro::Task<SubprocessResult> running = runSubprocess(std::move(request));
        const SubprocessResult result = co_await std::move(running);
        co_return result.exitCode == 0 && result.stdout.split(u'\n').contains(u"video"_s);
    } catch (const SubprocessError &error) {
        qCWarning(Log::app) << "ffprobe could not look at a file:" << error.description();
        co_return false;
    }
}

} // namespace lumvarde::VideoProbe
