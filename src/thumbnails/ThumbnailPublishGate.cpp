/*
 * Decides whether a thumbnail's quality tier holds back a publish, and remembers which edit
 * folders the user has confirmed. The shorter refusal overload reads the recorded tier where it
 * matters and hands both tiers to the longer one, which makes the decision. The confirmations live
 * in one process-wide set without a lock, and adding, removing and looking up share the same
 * canonical key, so different spellings of a folder meet in one entry.
 */
#include "thumbnails/ThumbnailPublishGate.h"

#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails::ThumbnailPublishGate {

namespace {

// Built on first use and kept until the process ends; nothing is written to disk, so a restart
// forgets the confirmations.
QSet<QString> &confirmedFolders()
{
    static QSet<QString> folders;
    return folders;
}

} // namespace

ThumbnailQuality tierOnDisk(const QString &editDir, const std::optional<QString> &thumbnail)
{
    const std::optional<QByteArray> bytes = support::projectfile::readOrNone(
        support::EditFolder(editDir).file(support::EditFile::thumbnailRecord),
        support::projectfile::sentRecord);
    if (!bytes)
        return ThumbnailQuality::unknown;
    const nlohmann::json record = support::jsonread::parseOrDiscard(*bytes);
    // The lookups below go by key, so an array, a number or any other non-object value counts as
    // no record.
    if (!record.is_object())
        return ThumbnailQuality::unknown;
    // Only a "file" text that differs rules the record out: for "/p/edit/b.png" a record naming
    // "a.png" gives unknown. A record without "file", or with a non-text value there, is still
    // taken to describe this thumbnail.
    if (thumbnail && !record.empty()) {
        const auto recorded = record.find("file");
        if (recorded != record.end() && recorded->is_string() &&
            QString::fromStdString(recorded->get<std::string>()) != QFileInfo(*thumbnail).fileName())
            return ThumbnailQuality::unknown;
    }
    const auto tier = record.find("quality_tier");
    if (tier == record.end() || !tier->is_string())
        return ThumbnailQuality::unknown;
    return thumbnailQualityFromRecord(QString::fromStdString(tier->get<std::string>()));
}

std::optional<QString> refusal(const QString &editDir, const std::optional<QString> &thumbnail,
                               ThumbnailQuality inMemoryTier, bool isFullAuto)
{
    if (!thumbnail)
        return std::nullopt;
    // The record is read only when the tier in memory does not decide.
    const ThumbnailQuality onDisk =
        inMemoryTier == ThumbnailQuality::emergency ? inMemoryTier : tierOnDisk(editDir, thumbnail);
    // With an emergency tier in memory the same value is passed for both tiers, which leaves the
    // outcome unchanged and spares the file access.
    return refusal(editDir, thumbnail, inMemoryTier, onDisk, isFullAuto);
}

std::optional<QString> refusal(const QString &editDir, const std::optional<QString> &thumbnail,
                               ThumbnailQuality inMemoryTier, ThumbnailQuality onDiskTier, bool isFullAuto)
{
    if (!thumbnail)
        return std::nullopt;
    // One emergency tier is enough to go on to the checks below: series in memory does not
    // outweigh an emergency on disk, nor the other way round. An unknown tier holds nothing back.
    if (inMemoryTier != ThumbnailQuality::emergency && onDiskTier != ThumbnailQuality::emergency)
        return std::nullopt;
    // Tested before the confirmation, so a folder confirmed for publishing by hand still does not
    // let an automatic publish through.
    if (isFullAuto) {
        //: Publish refused because the thumbnail is an emergency fallback
        return QCoreApplication::translate(
            "ThumbnailPublishGate",
            "Automatic publishing was stopped: the thumbnail is an emergency fallback, below the series "
            "standard. Generate a thumbnail with the image model, or publish by hand after checking it.");
    }
    if (isConfirmed(editDir))
        return std::nullopt;
    //: Publish paused for confirmation of an emergency thumbnail
    return QCoreApplication::translate(
        "ThumbnailPublishGate", "This thumbnail is an emergency fallback, below the series standard. "
                                "Look at it, then confirm publishing it, or generate a new one first.");
}

void confirm(const QString &editDir)
{
    confirmedFolders().insert(support::paths::canonicalFolderPath(editDir));
}

void withdrawConfirmation(const QString &editDir)
{
    confirmedFolders().remove(support::paths::canonicalFolderPath(editDir));
}

bool isConfirmed(const QString &editDir)
{
    return confirmedFolders().contains(support::paths::canonicalFolderPath(editDir));
}

} // namespace lumvarde::thumbnails::ThumbnailPublishGate
