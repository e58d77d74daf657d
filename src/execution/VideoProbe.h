#pragma once

#include <QString>

#include <QCoroTask>

namespace lumvarde::execution::VideoProbe {

// Whether ffprobe finds a video stream (a cover picture does not count) in the file. False when
// it finds none, cannot read the file, is missing, or takes longer than the time-out. Runs ffprobe
// through the subprocess runner: call it on the GUI thread; it never blocks.
[[nodiscard]] QCoro::Task<bool> hasVideoStream(QString path, double timeoutSeconds = 20);

// Whether ffprobe read the file and found no audio stream in it. False whenever ffprobe could not
// say (missing, failed, too slow): only a clear answer may turn a file away.
[[nodiscard]] QCoro::Task<bool> lacksAudioStream(QString path, double timeoutSeconds = 20);

} // namespace lumvarde::execution::VideoProbe
