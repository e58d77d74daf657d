/*
 * Gets a media file's length in seconds by running ffprobe as a child process, in a coroutine that
 * suspends while the child starts and runs. A bundled ffprobe wins over one on the search path,
 * and each failure ends in an empty result.
 */
#include "support/MediaDuration.h"

#include "support/Paths.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace lumvarde::MediaDuration {

QString ffprobePath()
{
    const QString bundled = paths::bundledEngineDir() + u"/bin/ffprobe"_s;
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(u"ffprobe"_s);
}

// `timeout` bounds the start and the run separately, so 5 s allows about 10 s in all.
QCoro::Task<std::optional<double>> seconds(QString path, std::chrono::milliseconds timeout)
{
    const QFileInfo info(path);
    if (!info.isFile())
        co_return std::nullopt;
    const QString program = ffprobePath();
    if (program.isEmpty())
        co_return std::nullopt;

    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before ffprobe is loaded: the kernel kills it once the thread that started
    // it ends.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QStringList arguments{u"-v"_s,
                                u"error"_s,
                                u"-show_entries"_s,
                                u"format=duration"_s,
                                u"-of"_s,
                                u"default=noprint_wrappers=1:nokey=1"_s,
                                u"file:"_s + info.absoluteFilePath()};
    auto coro = qCoro(*process);
    if (!co_await coro.start(program, arguments, QIODevice::ReadOnly, timeout))
        co_return std::nullopt;
    if (!co_await coro.waitForFinished(timeout)) {
        // Unlike the awaits above, this wait blocks the thread, for at most a second, to reap the
        // killed child.
        process->kill();
        process->waitForFinished(1000);
        co_return std::nullopt;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;

    bool ok = false;
    const double value = QString::fromUtf8(process->readAllStandardOutput()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0)
        co_return std::nullopt;
    co_return value;
}

} // namespace lumvarde::MediaDuration
