#pragma once

#include <QString>

// The media tools visual search runs, and how it names files to them.
namespace lumvarde::search::MediaTools {

// The bundled engine's tool, else the first on PATH; empty when there is none.
[[nodiscard]] QString ffmpeg();
[[nodiscard]] QString ffprobe();

// The file as the tools' "file:" URL of its absolute path, so that no file name is ever read as an
// option or a protocol ("-i", "concat:a|b.mov").
[[nodiscard]] QString inputUrl(const QString &path);

} // namespace lumvarde::search::MediaTools
