/*
 * Judges whether a picture still matches the cut on disk by comparing the stamp recorded for it
 * with the hash of the present cut. `madeForAnotherCut` weighs the two and, for a picture without
 * a stamp, looks into the cut itself; `staleForCut` adds the file's age. Nothing is cached, so
 * each call reads the folder again.
 */
#include "publish/CutStamp.h"

#include "project/CutDocument.h"
#include "project/EDL.h"
#include "publish/ThumbnailRecord.h"
#include "publish/YoutubeMDParser.h"
#include "support/ProjectFile.h"

#include <QFileInfo>

namespace lumvarde::publish {

std::optional<QString> CutStamp::cutPath(const support::EditFolder &folder)
{
    // The order is the rule: the old name counts only when no file has the present one.
    for (const support::EditFile file : {support::EditFile::cut, support::EditFile::legacyCut}) {
        const QString path = folder.file(file);
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QByteArray> CutStamp::cutBytes(const support::EditFolder &folder)
{
    const project::CutRead read = project::CutDocument::readNow(folder);
    // A present cut that cannot be read gives none here, so an old file never stands in for it.
    if (read.bytes || !read.missing)
        return read.bytes;
    // A folder an older build made may hold the cut under its old name only.
    return support::projectfile::readOrNone(folder.file(support::EditFile::legacyCut),
                                            support::projectfile::document);
}

std::optional<QString> CutStamp::of(const support::EditFolder &folder)
{
    const std::optional<QByteArray> bytes = cutBytes(folder);
    if (!bytes)
        return std::nullopt;
    return project::CutDocument::revisionOf(*bytes);
}

std::optional<QString> CutStamp::recordedFor(const QString &picture, const support::EditFolder &folder)
{
    return ThumbnailRecord::cutStampOf(picture, folder.path());
}

bool CutStamp::madeForAnotherCut(const QString &picture, const support::EditFolder &folder)
{
    const std::optional<QString> stamp = recordedFor(picture, folder);
    const std::optional<QString> edl = cutPath(folder);
    if (stamp) {
        // The picture was stamped for a cut that is gone, so it cannot match.
        if (!edl)
            return true;
        const std::optional<QString> current = of(folder);
        // The current stamp is in lower case, so a recorded "AB12…" must be lowered to equal
        // "ab12…".
        return !current || *current != stamp->toLower();
    }
    // With neither stamp nor cut there is nothing the picture could contradict.
    if (!edl)
        return false;
    const std::optional<QByteArray> read = cutBytes(folder);
    if (!read)
        return true;
    const auto decoded = project::EDL::decode(*read);
    if (!decoded.ok())
        return true;
    // Without a stamp a single forced cut or redaction is enough for true, as the picture may
    // predate it; a cut with neither gives false.
    return !decoded.value().audit.forceCutSpans.isEmpty() || !decoded.value().audit.redactSpans.isEmpty();
}

bool CutStamp::staleForCut(const QString &picture, const support::EditFolder &folder)
{
    // The age is tested first, so an older picture is settled without hashing the cut.
    return YoutubeMDParser::isOlderThanEDL(YoutubeMDParser::modificationDate(picture), folder.path()) ||
           madeForAnotherCut(picture, folder);
}

} // namespace lumvarde::publish
