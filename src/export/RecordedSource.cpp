#include "export/RecordedSource.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace lumvarde {

namespace {

// The export's small reads of the edit folder run here, one at a time.
class ExportFileWorker
{
public:
    ExportFileWorker() { pool.setMaxThreadCount(1); }
    QThreadPool pool;
};
Q_GLOBAL_STATIC(ExportFileWorker, exportFileWorker)

} // namespace

QThreadPool *exportFileWorkerPool()
{
    return &exportFileWorker()->pool;
}

namespace EDLFingerprint {

std::optional<QString> sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QFuture<std::optional<QString>> sha256OffThread(QString path)
{
    return QtConcurrent::run(&exportFileWorker()->pool, [path = std::move(path)] { return sha256(path); });
}

} // namespace EDLFingerprint

QFuture<RecordedSourceCheck>
checkRecordedSource(QString editDir, project::SourceRelinkService::CurrentIdentity currentIdentity)
{
    return QtConcurrent::run(&exportFileWorker()->pool,
                             [editDir = std::move(editDir), currentIdentity = std::move(currentIdentity)] {
                                 return checkRecordedSourceNow(editDir, currentIdentity);
                             });
}

RecordedSourceCheck
checkRecordedSourceNow(const QString &editDir,
                       const project::SourceRelinkService::CurrentIdentity &currentIdentity,
                       const SourceExists &sourceExists)
{
    RecordedSourceCheck check;
    if (const std::optional<project::ProjectState> recorded =
            project::SourceRelinkService::recordedState(editDir)) {
        check.source = recorded->sourcePath;
        check.missing = sourceExists && !sourceExists(recorded->sourcePath);
        check.otherFile = project::SourceRelinkService::isOtherFile(
            recorded->sourcePath, recorded->sourceIdentity, currentIdentity);
    }
    return check;
}

QString missingSourceRefusalText()
{
    //: Export or enhance was started while the source video is missing at its recorded place
    return QCoreApplication::translate(
        "lumvarde::ExportModel",
        "Source file not found. The original was probably renamed or moved. Link the new file with "
        "“Relink source…” to keep working.");
}

std::optional<QString> sourceRefusal(const RecordedSourceCheck &check)
{
    if (check.missing)
        return missingSourceRefusalText();
    if (check.otherFile)
        return QCoreApplication::translate("lumvarde::ExportModel",
                                           "This file belongs to a different card or version. Insert the "
                                           "original card or link the right file.");
    return std::nullopt;
}

} // namespace lumvarde
