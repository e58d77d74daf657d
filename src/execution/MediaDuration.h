#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

// The length of a media file, read with ffprobe.
namespace lumvarde::MediaDuration {

// The duration in seconds of the media file at `path`, or none when the file is missing, is not
// media, has no finite positive duration, or ffprobe fails or takes longer than `timeoutSeconds`.
// The path is handed to ffprobe as a file URL, so no file name is ever read as an option or a
// protocol ("-i", "concat:a|b.mov"). ffprobe runs through the subprocess runner: call it on the
// GUI thread; it never blocks.
[[nodiscard]] QCoro::Task<std::optional<double>> seconds(QString path, double timeoutSeconds = 30);

// The ffprobe used: the bundled engine's, else the first on PATH. Empty when there is none.
[[nodiscard]] QString ffprobePath();

} // namespace lumvarde::MediaDuration
