// The small records of a project folder that the app reads and rewrites in place: thumbnail.json
// (which picture, made for which cut, chosen or not) and episode.json. They are read from a file
// of the folder, so the bytes go through a real file in a folder of their own. Any bytes must give
// a value or none, and a rewrite must keep to the folder.

#include "publish/ThumbnailRecord.h"
#include "support/EditFolder.h"
#include "thumbnails/EpisodeNumber.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using lumvarde::support::EditFile;
    using lumvarde::support::EditFolder;
    static QTemporaryDir folder;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const EditFolder edit(folder.path());
    put(edit.file(EditFile::thumbnailRecord), bytes);
    put(edit.file(EditFile::episode), bytes);

    namespace publish = lumvarde::publish;
    (void)publish::ThumbnailRecord::recordedChoice(edit.path());
    (void)publish::ThumbnailRecord::cutStampOf(edit.file(EditFile::thumbnail), edit.path());
    (void)publish::ThumbnailRecord::cutStampOf(edit.file(EditFile::composedThumbnail), edit.path());
    (void)publish::ThumbnailRecord::recordPicked(edit.fileNamed(QStringLiteral("candidate_1.png")),
                                                 edit.path());
    (void)publish::ThumbnailRecord::recordChosen(edit.file(EditFile::thumbnail), edit.path());
    (void)lumvarde::thumbnails::EpisodeNumber::resolve(edit.path(), {});
    (void)lumvarde::thumbnails::EpisodeNumber::suggestion(QString::fromUtf8(bytes));
    return 0;
}
