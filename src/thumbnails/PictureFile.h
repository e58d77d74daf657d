#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace lumvarde::thumbnails {

// Why a picture could not be written; each caller words the cases for its own failure.
struct PictureWriteError
{
    enum class Step { encoding, folder, writing };
    Step step;
    // The system's reason for the folder and writing steps; empty for encoding.
    QString reason;
};

// Writes the picture as a PNG of 8 bits per channel RGBA tagged sRGB: creates the folder of `out`
// with its parents, then replaces `out` atomically. On failure an earlier file at `out` is
// untouched and nothing else is left behind (but a folder that was made).
[[nodiscard]] std::optional<PictureWriteError> writeRgbaPng(const QImage &picture, const QString &out);

} // namespace lumvarde::thumbnails
