#include "execution/MediaDuration.h"

#include "execution/Subprocess.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::MediaDuration {

QString ffprobePath()
{
    const QString bundled = paths::bundledEngineDir() + u"/bin/ffprobe"_s;
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(u"ffprobe"_s);
}

QCoro::Task<std::optional<double>> seconds(QString path, double timeoutSeconds)
{
    const QString program = ffprobePath();
    if (program.isEmpty())
        co_return std::nullopt;
    SubprocessRequest request;
    request.executablePath = program;
    request.argv = {u"-v"_s,
                    u"error"_s,
                    u"-show_entries"_s,
                    u"format=duration"_s,
                    u"-of"_s,
                    u"default=noprint_wrappers=1:nokey=1"_s,
                    u"file:"_s + QFileInfo(path).absoluteFilePath()};
    request.timeoutSeconds = timeoutSeconds;
    SubprocessResult result;
    try {
        QCoro::Task<SubprocessResult> running = runSubprocess(std::move(request));
        result = co_await std::move(running);
    } catch (const SubprocessError &error) {
        qCWarning(Log::app) << "ffprobe could not read a duration:" << error.description();
        co_return std::nullopt;
    }
    if (result.exitCode != 0)
        co_return std::nullopt;
    bool ok = false;
    const double value = result.stdout.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0)
        co_return std::nullopt;
    co_return value;
}

} // namespace lumvarde::MediaDuration
