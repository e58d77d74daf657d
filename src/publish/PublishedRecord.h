#pragma once

#include "support/EditFolder.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumvarde::publish {

// What the last upload from a project folder sent to YouTube, kept in the folder's published.json:
// the video, its visibility and publish time, when it went out, and the render it was (its size
// and modification time). The file's presence marks the project as published; the form reads it
// back to show the upload after a restart and to ask before the same render goes out again.
struct PublishedRecord
{
    QString videoId;
    QString watchURL;
    QString privacyStatus;
    std::optional<QDateTime> publishAt;
    QDateTime uploadedAt;
    // The render that went out, as the file system knew it then.
    qint64 renderSize = -1;
    QDateTime renderModified;

    // Reads published.json through the project-file rules; none when it is missing, refused or
    // not such a record. Touches the disk: off the GUI thread.
    [[nodiscard]] static std::optional<PublishedRecord> read(const support::EditFolder &folder);
    // Writes published.json atomically, taking the render's size and modification time from
    // `render` as it is now; the reason when it could not be written. Off the GUI thread.
    [[nodiscard]] static std::optional<QString> write(const support::EditFolder &folder,
                                                      PublishedRecord record, const QString &render);
    // Whether `render` is still the file that went out: same size, same modification time.
    [[nodiscard]] bool isRender(const QString &render) const;

    friend bool operator==(const PublishedRecord &, const PublishedRecord &) = default;
};

} // namespace lumvarde::publish
