#pragma once

#include "project/SourceRelinkService.h"
#include "support/EditFolder.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace lumvarde {

// The digest that proves a folder's cut unchanged: the SHA-256 of its bytes as 64 lower-case
// hexadecimal characters (the cut's revision), or none when the cut cannot be read.
namespace EDLFingerprint {
[[nodiscard]] std::optional<QString> sha256(const support::EditFolder &folder);
// The same, read on the export's worker so the GUI thread never waits on the disk.
[[nodiscard]] QFuture<std::optional<QString>> sha256OffThread(support::EditFolder folder);
} // namespace EDLFingerprint

// The export's worker for its small reads of the edit folder; it runs them one at a time.
[[nodiscard]] QThreadPool *exportFileWorkerPool();

// What the edit folder's sidecar says of the source before an export or an enhance: the source
// it records (none without a sidecar of that folder), and whether the file there is known to be
// another one than the recorded. Read on the export's worker; `currentIdentity` must be callable
// from any thread.
struct RecordedSourceCheck
{
    std::optional<QString> source;
    bool otherFile = false;
    // No file lies at the recorded path: renamed, moved or deleted since the review looked.
    bool missing = false;
};
// Whether a file lies at a path; callable from any thread.
using SourceExists = std::function<bool(const QString &path)>;
[[nodiscard]] QFuture<RecordedSourceCheck>
checkRecordedSource(QString editDir, project::SourceRelinkService::CurrentIdentity currentIdentity);
// The same on the calling thread, for work already on a worker.
[[nodiscard]] RecordedSourceCheck
checkRecordedSourceNow(const QString &editDir,
                       const project::SourceRelinkService::CurrentIdentity &currentIdentity,
                       const SourceExists &sourceExists = {});
// The refusal of a start whose source is gone, shared by export and enhance.
[[nodiscard]] QString missingSourceRefusalText();

// The refusal of a start whose recorded source is gone or is another file, shared by export and
// enhance; none when the source may be used.
[[nodiscard]] std::optional<QString> sourceRefusal(const RecordedSourceCheck &check);

} // namespace lumvarde
