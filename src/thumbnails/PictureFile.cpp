/*
 * Encodes the whole picture in memory before touching the disk, then makes the target folder and
 * hands the finished bytes to an atomic write, so an encoding failure leaves the file system as it
 * was.
 */
#include "thumbnails/PictureFile.h"

#include "support/Paths.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails {

std::optional<PictureWriteError> writeRgbaPng(const QImage &picture, const QString &out)
{
    QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    // A null picture converts to a null image, so it ends here as an encoding failure.
    if (rgba.isNull())
        return PictureWriteError{PictureWriteError::Step::encoding, {}};
    rgba.setColorSpace(QColorSpace::SRgb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rgba) || bytes.isEmpty())
        return PictureWriteError{PictureWriteError::Step::encoding, {}};

    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(out).absolutePath()).toStdString(),
                                        error);
    // A folder that already exists sets no error, so repeated writes to the same place pass.
    if (error)
        return PictureWriteError{PictureWriteError::Step::folder, QString::fromStdString(error.message())};
    if (const std::optional<QString> failure = support::paths::writeFileAtomically(out, bytes))
        return PictureWriteError{PictureWriteError::Step::writing, *failure};
    return std::nullopt;
}

} // namespace lumvarde::thumbnails
