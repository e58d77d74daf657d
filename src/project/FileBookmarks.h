#pragma once

#include "project/SandboxScope.h"

namespace lumvarde::project {

// Bookmarks of this platform: a small record of a file's path, device, inode and size. A
// bookmark resolves to the recorded path while the same file lies there; to another entry of the
// recorded folder that is the same file (device, inode and size), as after a change of name; and
// otherwise to whatever file now lies at the recorded path, marked stale, so the caller's identity
// check decides. There is no confinement to lift, so access always starts.
class FileBookmarks final : public BookmarkProvider
{
public:
    [[nodiscard]] std::optional<QByteArray> makeBookmark(const QString &path,
                                                         BookmarkOptions options) override;
    [[nodiscard]] std::optional<ResolvedBookmark> resolve(const QByteArray &bookmark,
                                                          BookmarkOptions options) override;
    [[nodiscard]] bool startAccessing(const QString &path) override;
    void stopAccessing(const QString &path) override;

    // Entries of the recorded folder looked at when the file is no longer at its path; a folder
    // beyond this is not searched further.
    static constexpr int kFolderScanLimit = 5000;
};

} // namespace lumvarde::project
