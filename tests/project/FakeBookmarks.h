#pragma once

#include "project/SandboxScope.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <mutex>

// A bookmark provider whose answers the test sets: a bookmark is "fake:" + the path it was made
// for, it resolves as told in `resolutions` (unlisted bookmarks resolve to their own path), and
// every start and stop is counted per path.
namespace lumvarde::test {

class FakeBookmarks final : public lumvarde::project::BookmarkProvider
{
public:
    static QByteArray bookmarkFor(const QString &path) { return "fake:" + path.toUtf8(); }

    std::optional<QByteArray> makeBookmark(const QString &path,
                                           lumvarde::project::BookmarkOptions options) override
    {
        const std::lock_guard guard(lock);
        lastCreationOptions = options;
        if (unmakeable.contains(path))
            return std::nullopt;
        return bookmarkFor(path);
    }

    std::optional<lumvarde::project::ResolvedBookmark>
    resolve(const QByteArray &bookmark, lumvarde::project::BookmarkOptions options) override
    {
        const std::lock_guard guard(lock);
        lastResolutionOptions = options;
        if (const auto it = resolutions.constFind(bookmark); it != resolutions.cend())
            return *it;
        if (!bookmark.startsWith("fake:"))
            return std::nullopt;
        return lumvarde::project::ResolvedBookmark{QString::fromUtf8(bookmark.mid(5)), false};
    }

    bool startAccessing(const QString &path) override
    {
        const std::lock_guard guard(lock);
        if (refused.contains(path))
            return false;
        started.append(path);
        return true;
    }

    void stopAccessing(const QString &path) override
    {
        const std::lock_guard guard(lock);
        stopped.append(path);
    }

    std::mutex lock;
    QHash<QByteArray, std::optional<lumvarde::project::ResolvedBookmark>> resolutions;
    QSet<QString> refused;
    QSet<QString> unmakeable;
    QStringList started;
    QStringList stopped;
    lumvarde::project::BookmarkOptions lastCreationOptions;
    lumvarde::project::BookmarkOptions lastResolutionOptions;
};

} // namespace lumvarde::test
