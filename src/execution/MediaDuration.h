#pragma once

#include "execution/Subprocess.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// The length of a media file, read with ffprobe.
namespace lumvarde::execution::MediaDuration {

// The duration in seconds of the media file at `path`, or none when the file is missing, is not
// media, has no finite positive duration, or ffprobe fails or takes longer than `timeoutSeconds`.
// The path is handed to ffprobe as a file URL, so no file name is ever read as an option or a
// protocol ("-i", "concat:a|b.mov"). ffprobe runs through the subprocess runner: call it on the
// GUI thread; it never blocks.
[[nodiscard]] QCoro::Task<std::optional<double>> seconds(QString path, double timeoutSeconds = 30);

// The ffprobe used: the bundled engine's, else the first on PATH. Empty when there is none.
[[nodiscard]] QString ffprobePath();
// The same for any of the bundled engine's tools ("ffmpeg", "ffprobe").
[[nodiscard]] QString toolPath(const QString &name);

// The file as the tools' "file:" URL of its absolute path, so that no file name is ever read as an
// option or a protocol.
[[nodiscard]] QString inputUrl(const QString &path);

// The ffprobe run that prints the container's duration in seconds and nothing else.
[[nodiscard]] SubprocessRequest durationRequest(const QString &ffprobe, const QString &path,
                                                double timeoutSeconds);
// The duration that run printed; none for "N/A", anything else that is not a number, or a length
// that is not finite and positive.
[[nodiscard]] std::optional<double> durationFromOutput(const QString &output);

} // namespace lumvarde::execution::MediaDuration
