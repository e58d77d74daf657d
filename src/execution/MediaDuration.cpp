/*
 * Asks ffprobe for the length of a media file and turns the text it prints into a number of
 * seconds. seconds() drives the path: it looks up the program, builds the request, awaits the
 * subprocess and parses its standard output. A missing tool, a SubprocessError, a non-zero exit
 * and unusable output all end in the same empty result, and only the SubprocessError is logged.
 */
#include "execution/MediaDuration.h"

#include "execution/Subprocess.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::execution::MediaDuration {

QString toolPath(const QString &name)
{
    const QString bundled = support::paths::bundledEngineDir() + u"/bin/"_s + name;
    // A bundled file that exists without execute permission is passed over, and PATH is searched
    // instead.
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(name);
}

QString ffprobePath()
{
    return toolPath(u"ffprobe"_s);
}

QString inputUrl(const QString &path)
{
    // A relative name is resolved against the current directory: clip.mov in /home/a becomes
    // file:/home/a/clip.mov.
    return u"file:"_s + QFileInfo(path).absoluteFilePath();
}

SubprocessRequest durationRequest(const QString &ffprobe, const QString &path, double timeoutSeconds)
{
    SubprocessRequest request;
    request.executablePath = ffprobe;
    request.argv = {u"-v"_s,
                    u"error"_s,
                    u"-show_entries"_s,
                    u"format=duration"_s,
                    u"-of"_s,
                    u"default=noprint_wrappers=1:nokey=1"_s,
                    inputUrl(path)};
    request.timeoutSeconds = timeoutSeconds;
    request.background = true;
    return request;
}

std::optional<double> durationFromOutput(const QString &output)
{
    bool ok = false;
    const double value = output.trimmed().toDouble(&ok);
    // The conversion can accept inf and nan as numbers, so a successful parse alone does not prove
    // a usable length.
    if (!ok || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

QCoro::Task<std::optional<double>> seconds(QString path, double timeoutSeconds)
{
    const QString program = ffprobePath();
    if (program.isEmpty())
        co_return std::nullopt;
    SubprocessResult result;
    try {
        QCoro::Task<SubprocessResult> running = runSubprocess(durationRequest(program, path, timeoutSeconds));
        result = co_await std::move(running);
    } catch (const SubprocessError &error) {
        qCWarning(Log::app) << "ffprobe could not read a duration:" << error.description();
        co_return std::nullopt;
    }
    if (result.exitCode != 0)
        co_return std::nullopt;
    co_return durationFromOutput(result.stdout);
}

} // namespace lumvarde::execution::MediaDuration
