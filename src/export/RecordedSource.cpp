/*
 * Reads the digest of a cut and the recorded source of an edit folder, and words the refusal when
 * that source cannot be used. The functions that return futures queue their plain counterparts on
 * a pool with a single thread, so these reads follow one another. A check only fills a
 * RecordedSourceCheck; sourceRefusal then turns it into text.
 */
#include "export/RecordedSource.h"

#include "project/CutDocument.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace lumvarde {

namespace {

// The export's small reads of the edit folder run here, one at a time.
class ExportFileWorker
{
public:
    // With one thread, a job on this pool must not wait for another job queued on it: the second
    // could never start.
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

std::optional<QString> sha256(const support::EditFolder &folder)
{
    // The document's reader never waits on a pipe or a device put where the cut should be.
    const project::CutRead read = project::CutDocument::readNow(folder);
    // The revision is handed out only when bytes were read, so a failed read cannot pass for a
    // digest.
    if (!read.bytes)
        return std::nullopt;
    return read.revision;
}

QFuture<std::optional<QString>> sha256OffThread(support::EditFolder folder)
{
    // The folder moves into the closure, so the worker does not depend on the caller's copy.
    return QtConcurrent::run(&exportFileWorker()->pool,
                             [folder = std::move(folder)] { return sha256(folder); });
}

} // namespace EDLFingerprint

QFuture<RecordedSourceCheck>
checkRecordedSource(QString editDir, project::SourceRelinkService::CurrentIdentity currentIdentity)
{
    return QtConcurrent::run(&exportFileWorker()->pool,
                             [editDir = std::move(editDir), currentIdentity = std::move(currentIdentity)] {
                                 // No existence test is passed here, so `missing` stays false on
                                 // this path. Only a direct caller that supplies one can have it
                                 // set.
                                 return checkRecordedSourceNow(editDir, currentIdentity);
                             });
}

RecordedSourceCheck
checkRecordedSourceNow(const QString &editDir,
                       const project::SourceRelinkService::CurrentIdentity &currentIdentity,
                       const SourceExists &sourceExists)
{
    RecordedSourceCheck check;
    // Without a recorded state the check keeps its defaults, no source and both flags false, and
    // sourceRefusal lets the start go on.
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
    // Tested first because both flags can be set at once, and then the advice to relink is the one
    // given.
    if (check.missing)
        return missingSourceRefusalText();
    if (check.otherFile)
        return QCoreApplication::translate("lumvarde::ExportModel",
                                           "This file belongs to a different card or version. Insert the "
                                           "original card or link the right file.");
    return std::nullopt;
}

} // namespace lumvarde
